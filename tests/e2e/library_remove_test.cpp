// `qel library remove` from outside: the report in text and JSON, copies of
// a recording marked or removed with it, the exclusion in settings.json, a
// path that fails among others, a path in the other letter case of a source
// that names another file, and a removal racing an include.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "library/exclusion_list.h"
#include "library/index_file.h"
#include "library/index_rebuild.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lap_library.h"
#include "support/run_qel.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

// Reads the whole file in binary mode, so bytes and line endings come back as written; a file that
// cannot be opened gives an empty string, which the JSON parse in the callers then rejects.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A library with the recording "Race.ibt" (two laps), a copy of it at
// "copy/race.ibt" (a record without laps) and an unrelated recording with
// one lap.
struct RemoveLibrary {
    TempDir dir;
    fs::path root = dir / "lib";
    // The own recording is spelled with a capital R; the copy's lower-case name sits in the "copy"
    // folder, so it is a different path, not a letter-case twin of the source.
    std::string own = (dir / "Race.ibt").string();
    std::string copy = (dir / "copy" / "race.ibt").string();
    std::string other = (dir / "other.ibt").string();
    SessionInfo session = sample_session(1'760'000'000, "Spa");
    SessionInfo other_session = sample_session(1'760'100'000, "Monza");

    // Each lap file is written under root and entered in an in-memory index; a second source
    // record is then added for the copy, and the index is written once, with EXPECT_TRUE recording
    // a failed write.
    RemoveLibrary() {
        IndexMaps index;
        for (const LapFile& lap :
             {make_lap_file(session, own, 1, 1, 0), make_lap_file(session, own, 2, 1, 100),
              make_lap_file(other_session, other, 1, 1, 0)}) {
            write_lap(root, lap);
            add_to_index(index, lap);
        }
        // The copy's record is cloned from the own record, keeping its session and so its
        // recording, and only the path changes; no lap points at it, so removing the own source
        // leaves just the other recording's lap.
        SourceRecord copy_record = index.sources.at(source_key(own));
        copy_record.path = PathText(copy);
        index.sources.emplace(source_key(copy), copy_record);
        relabel_laps(index);
        EXPECT_TRUE(write_index_file(index, root / "index.json").ok());
    }
    // Only builds the argument list, so a test can run it with or without a language; flags come
    // between the library option and the paths, which are passed exactly as given.
    std::vector<std::string> remove(std::vector<std::string> paths,
                                    std::vector<std::string> flags = {}) const {
        std::vector<std::string> args{"library", "remove", "--library", root.string()};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), paths.begin(), paths.end());
        return args;
    }
    // Reads index.json again at each call, so it shows what the command wrote; an unreadable index
    // is recorded as a failure and yields empty maps.
    IndexMaps index() const {
        auto maps = read_index_file(root / "index.json");
        EXPECT_TRUE(maps.ok() && maps->has_value());
        return maps.ok() && maps->has_value() ? **maps : IndexMaps{};
    }
    // Expected closing line of a text report, singular only for a count of one: summary(1, 2)
    // gives "Library: <root> — 1 lap from 2 files" and a newline.
    std::string summary(int laps, int sources) const {
        return "Library: " + root.string() + " \u2014 " + std::to_string(laps) +
               (laps == 1 ? " lap" : " laps") + " from " + std::to_string(sources) +
               (sources == 1 ? " file\n" : " files\n");
    }
};

TEST(LibraryRemoveE2E, WithoutExcludeTheCopyIsMarked) {
    RemoveLibrary lib;
    // Typed in other letter case: found by its key, shown as stored.
    RunOutput r = run_qel(lib.remove({(lib.dir / "RACE.IBT").string()}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Two laps of the own recording go, and the copy line is indented by two spaces; the summary
    // counts 1 lap, the other recording's, from 2 files, the copy and the other recording.
    EXPECT_EQ(r.out, lib.own + ": removed \u2014 2 laps\n  " + lib.copy +
                         " is a copy of the same recording; its next import will take over the "
                         "laps\n" +
                         lib.summary(1, 2));
    IndexMaps index = lib.index();
    EXPECT_EQ(index.sources.count(source_key(lib.own)), 0u);
    // A zero mtime is how the index holds the mark on the copy; at() also fails the test if the
    // copy's record left with the source.
    EXPECT_EQ(index.sources.at(source_key(lib.copy)).mtime_unix_ns, 0u);
    EXPECT_EQ(index.laps.size(), 1u);
    EXPECT_FALSE(fs::exists(settings_path(lib.root)));
}

// With --exclude the existing settings keys survive, and every copy of the recording leaves the
// index as well, so the summary counts 1 lap from 1 file.
TEST(LibraryRemoveE2E, WithExcludeTheExclusionComesFirstAndTheCopiesGo) {
    RemoveLibrary lib;
    std::ofstream(settings_path(lib.root)) << R"({"theme": "dark"})";
    // The run is bracketed by two whole-second clock readings, and the stored excluded_unix must
    // lie between them.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    RunOutput r = run_qel(lib.remove({lib.own}, {"--exclude"}));
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, lib.own +
                         ": removed and excluded \u2014 2 laps\n"
                         "  also removed a copy of this recording: " +
                         lib.copy +
                         "\n  automatic import (qel watch, folder import) will skip this "
                         "recording; `qel library include` or importing the file itself lifts "
                         "the exclusion\n" +
                         lib.summary(1, 1));
    const auto settings = nlohmann::json::parse(read_text(settings_path(lib.root)));
    EXPECT_EQ(settings["theme"], "dark");
    ASSERT_EQ(settings["excluded"].size(), 1u);
    const auto& exclusion = settings["excluded"][0];
    EXPECT_EQ(exclusion["recording"], recording_id(lib.session));
    EXPECT_EQ(exclusion["path"], lib.own);
    EXPECT_EQ(exclusion["label"],
              "2025-10-09 08:53:20 UTC, offline testing \u2014 Spa Circuit (Grand Prix) \u2014 "
              "Porsche 911 GT3 R (porsche911gt3r)");
    EXPECT_GE(exclusion.at("excluded_unix").template get<std::int64_t>(), before);
    EXPECT_LE(exclusion.at("excluded_unix").template get<std::int64_t>(), after);
    EXPECT_EQ(lib.index().sources.size(), 1u);
}

// The first of two equal paths removes the other recording and the second finds no source; the
// text report holds only the success and the summary, 2 laps (the own recording's) from 2 files
// (own and copy), and both errors follow on standard error with exit code 1.
TEST(LibraryRemoveE2E, SamePathTwiceFailsOnceAfterTheWholeReport) {
    RemoveLibrary lib;
    RunOutput r = run_qel(lib.remove({lib.other, lib.other}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, lib.other + ": removed \u2014 1 lap\n" + lib.summary(2, 2));
    EXPECT_EQ(r.err, "error: " + lib.other + ": the library has no source " + lib.other +
                         "\nerror: failed to remove 1 of 2 sources\n");

    // JSON: the failure is in the document, not on standard error.
    RemoveLibrary json_lib;
    RunOutput j = run_qel(json_lib.remove({json_lib.other, json_lib.other}, {"--json"}));
    EXPECT_EQ(j.exit_code, 1);
    EXPECT_EQ(j.err, "error: failed to remove 1 of 2 sources\n");
    const auto doc = nlohmann::ordered_json::parse(j.out);
    std::vector<std::string> keys;
    // Iterating an ordered_json keeps the written key order, so this checks order, not only
    // presence.
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"library", "warning", "files", "lap_count",
                                              "source_count"}));
    EXPECT_EQ(doc["library"], json_lib.root.string());
    EXPECT_TRUE(doc["warning"].is_null());
    ASSERT_EQ(doc["files"].size(), 2u);
    // A successful entry has the lap count, empty copy lists and a null exclusion; a failed one
    // has only the file and the error. json_escaped keeps backslashes in paths valid inside the
    // JSON literal.
    EXPECT_EQ(doc["files"][0],
              nlohmann::ordered_json::parse(R"({"file": ")" + test::json_escaped(json_lib.other) +
                                            R"(", "removed": 1, "marked_for_reimport": [],)"
                                            R"( "removed_copies": [], "excluded": null})"));
    EXPECT_EQ(doc["files"][1],
              nlohmann::ordered_json::parse(R"({"file": ")" + test::json_escaped(json_lib.other) +
                                            R"(", "error": "the library has no source )" +
                                            test::json_escaped(json_lib.other) + R"("})"));
    EXPECT_EQ(doc["lap_count"], 2);
    EXPECT_EQ(doc["source_count"], 2);
}

TEST(LibraryRemoveE2E, JsonOfAnExcludedRemoval) {
    RemoveLibrary lib;
    RunOutput r = run_qel(lib.remove({lib.own}, {"--exclude", "--json"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto doc = nlohmann::ordered_json::parse(r.out);
    const auto& file = doc["files"][0];
    EXPECT_EQ(file["file"], lib.own);
    EXPECT_EQ(file["removed"], 2);
    EXPECT_EQ(file["removed_copies"], nlohmann::ordered_json({lib.copy}));
    std::vector<std::string> keys;
    for (auto it = file["excluded"].begin(); it != file["excluded"].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"recording", "path", "label", "excluded_unix"}));
    EXPECT_EQ(doc["lap_count"], 1);
    EXPECT_EQ(doc["source_count"], 1);
}

// Removing both recordings in one run leaves only the copy, so the summary reads 0 laps from 1
// file; the lap word takes three forms: okrążenia for 2, okrążenie for 1, okrążeń for 0.
TEST(LibraryRemoveE2E, PolishReport) {
    RemoveLibrary lib;
    RunOutput r = run_qel(lib.remove({lib.own, lib.other}), test::k_polish);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, lib.own + ": usunięto \u2014 2 okrążenia\n  " + lib.copy +
                         " to kopia tego samego nagrania; jej następny import przejmie "
                         "okrążenia\n" +
                         lib.other + ": usunięto \u2014 1 okrążenie\nBiblioteka: " +
                         lib.root.string() + " \u2014 0 okrążeń z 1 pliku\n");
    // The first run already removed the own recording, so the same path now fails, with both error
    // lines in Polish.
    RunOutput missing = run_qel(lib.remove({lib.own}), test::k_polish);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "błąd: " + lib.own + ": w bibliotece nie ma źródła " + lib.own +
                               "\nbłąd: nie udało się usunąć 1 z 1 źródeł\n");
}

// Both change settings.json under the library lock, each reading it again
// after taking the lock, so neither change is lost.
TEST(LibraryRemoveE2E, ExcludeRacingAnIncludeLosesNeitherChange) {
    // Each of four rounds uses a fresh library, since which command gets the lock first varies.
    // Settings start with the other recording excluded; the remover adds the own recording and the
    // includer lifts the other, so exactly one entry must remain: two would mean the lift was
    // lost, none that the new exclusion was.
    for (int round = 0; round < 4; ++round) {
        RemoveLibrary lib;
        std::ofstream(settings_path(lib.root))
            << R"({"excluded": [{"recording": ")" + recording_id(lib.other_session) +
                   R"(", "path": ")" + test::json_escaped(lib.other) +
                   R"(", "label": "x", "excluded_unix": 7}]})";
        RunOutput removed, included;
        // Each thread writes only its own RunOutput, and both are joined before either result is
        // read.
        std::thread remover([&] { removed = run_qel(lib.remove({lib.own}, {"--exclude"})); });
        std::thread includer([&] {
            included = run_qel({"library", "include", "--library", lib.root.string(), lib.other});
        });
        remover.join();
        includer.join();
        ASSERT_EQ(removed.exit_code, 0) << removed.err;
        ASSERT_EQ(included.exit_code, 0) << included.err;
        const auto settings = nlohmann::json::parse(read_text(settings_path(lib.root)));
        ASSERT_EQ(settings["excluded"].size(), 1u) << settings.dump();
        EXPECT_EQ(settings["excluded"][0]["recording"], recording_id(lib.session));
    }
}

// Every file of a library folder with its content, but the lock file, which
// the first lock makes.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    // Keys each regular file's content by its path, so two snapshots are equal only if no file was
    // added, removed or changed; the lock file is skipped so that a lock taken by the run does not
    // count as a change.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "index.lock")
            files[e.path().string()] = read_text(e.path());
    return files;
}

// Race.ibt, the source, exists; race.ibt beside it is another file (its
// twin: refused, nothing removed or excluded) or a link to it (the same
// file: removed).
TEST(LibraryRemoveE2E, TwinInOtherLetterCaseIsRefusedAndALinkIsTheSource) {
    struct Case {
        bool link;
        std::vector<std::string> flags;
    };
    for (const Case& c :
         {Case{false, {}}, Case{false, {"--exclude"}}, Case{true, {}}, Case{true, {"--exclude"}}}) {
        SCOPED_TRACE((c.link ? "link" : "twin") + std::string(c.flags.empty() ? "" : " exclude"));
        RemoveLibrary lib;
        // Writing the source first lets the twin case see whether creating race.ibt overwrote
        // Race.ibt.
        std::ofstream(lib.own, std::ios::binary) << "the source";
        const std::string other = (lib.dir / "race.ibt").string();
        if (c.link) {
            if (!test::make_symlink(lib.own, other)) GTEST_SKIP() << "no symbolic links here";
        } else {
            std::ofstream(other, std::ios::binary) << "another file";
            if (read_text(lib.own) != "the source")
                GTEST_SKIP() << "the folder ignores letter case (as under Wine): Race.ibt and "
                                "race.ibt are one file";
        }
        // settings.json exists before the snapshot, so an exclusion written by a refused --exclude
        // run would show as a changed file.
        std::ofstream(settings_path(lib.root), std::ios::binary) << R"({"theme": "dark"})";
        const auto before = files_under(lib.root);

        const RunOutput r = run_qel(lib.remove({other}, c.flags));
        if (c.link) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            // rfind at position 0 checks a prefix: the report names the source as stored, not the
            // link path that was typed.
            EXPECT_EQ(r.out.rfind(lib.own + ": removed", 0), 0u) << r.out;
            EXPECT_EQ(lib.index().sources.count(source_key(lib.own)), 0u);
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        // Nothing was removed, so the summary still counts 3 laps from 3 files.
        EXPECT_EQ(r.out, lib.summary(3, 3));
        EXPECT_EQ(r.err, "error: " + other + ": " + other +
                             " has the same path, up to letter case, as " + lib.own +
                             ", which is another file\nerror: failed to remove 1 of 1 sources\n");
        EXPECT_TRUE(files_under(lib.root) == before) << "the library changed";
    }
}

// With no library folder there is no report at all, only one error line and exit code 1.
TEST(LibraryRemoveE2E, MissingLibraryFolderPrintsNothing) {
    TempDir dir;
    RunOutput r = run_qel({"library", "remove", "--library", (dir / "none").string(), "a.ibt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: library folder " + (dir / "none").string() + " does not exist\n");
}

}  // namespace
}  // namespace qel
