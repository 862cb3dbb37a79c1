// A Windows verbatim path ("\\?\C:\...") names exactly the file it spells:
// the system hands it to the file system unprocessed, so a name may end in
// dots or spaces (as WSL, git or a Linux share make them) and ".." is a name
// like any other. Every library command takes such a path as given, just as
// `laps` does: a recording "rec.ibt." beside another recording "rec.ibt" is
// imported, excluded, listed, included and removed as itself, and index.json
// and settings.json keep the path as it was typed. POSIX paths have no such
// prefix: there that test is skipped.
//
// A plain folder walk reaches such names too: the recordings below
// "Season 2024." and "trail " are found, and each one is stored and shown
// under a path that names it again (on Windows the verbatim form, which
// keeps the name's last dot or space; on POSIX the path itself), while a
// recording below plain names keeps its plain path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/folder.h"
#include "platform/path_text.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::run_text;
using test::RunOutput;

// A recording of `laps` laps, started at `start_unix`: the two recordings
// of a test differ in both, so neither is a copy of the other and each
// one's output tells which was read.
void write_recording(const std::string& path, int laps, std::int64_t start_unix) {
    DriveSpec spec;
    spec.tick_rate = 10;
    spec.start_unix = start_unix;
    spec.lap_times_s.assign(static_cast<std::size_t>(laps), 60.0);
    spec.first_lap_pace_s = 60.0;
    spec.last_lap_pace_s = 60.0;
    write_drive_file(spec, path_from_utf8(path));
}

// The names in a folder, listed through the platform layer.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    auto listing = list_folder(path_from_utf8(folder));
    if (listing)
        for (const FolderEntry& entry : *listing) names.push_back(entry.name.text());
    std::sort(names.begin(), names.end());
    return names;
}

// The paths of index.json's sources and the number of laps naming each.
struct IndexSources {
    std::vector<std::string> paths;
    std::vector<std::size_t> laps;
};
IndexSources sources_in(const fs::path& index_file) {
    IndexSources result;
    const nlohmann::json doc =
        nlohmann::json::parse(test::read_text(index_file), nullptr, false);
    if (doc.is_discarded()) return result;
    for (const auto& source : doc["sources"]) {
        const std::string path = source["path"].get<std::string>();
        result.paths.push_back(path);
        result.laps.push_back(static_cast<std::size_t>(
            std::count_if(doc["laps"].begin(), doc["laps"].end(),
                          [&](const nlohmann::json& lap) { return lap["source"] == path; })));
    }
    return result;
}

// The number of laps `laps --json` found in its one file.
std::size_t laps_found(const RunOutput& r) {
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("files") || doc["files"].empty()) return 0;
    return doc["files"][0]["laps"].size();
}

// Runs `qel library <command> --library <lib> <args...>`.
RunOutput run_library(const fs::path& lib, std::vector<std::string> args) {
    args.insert(args.begin(), {"library"});
    args.insert(args.begin() + 2, {"--library", path_to_utf8(lib)});
    return run_qel(args);
}

TEST(VerbatimPaths, TheLibraryTakesTheExactNameAsLapsDoes) {
#ifndef _WIN32
    GTEST_SKIP() << "verbatim paths (\\\\?\\) are Windows paths";
#else
    TempDir dir;
    test::ExactNames made;
    const std::string base = path_to_utf8(fs::absolute(dir.path()));
    ASSERT_TRUE(base.size() > 2 && base[1] == ':') << "not a drive path: " << base;
    const std::string verbatim_base = "\\\\?\\" + base;
    const std::string folder = base + "\\recordings";
    const std::string verbatim_folder = verbatim_base + "\\recordings";
    fs::create_directories(path_from_utf8(folder));
    const std::string plain = folder + "\\rec.ibt";
    const std::string dotted = made(verbatim_folder + "\\rec.ibt.");
    write_recording(plain, 2, 1'700'000'600);
    write_recording(dotted, 3, 1'700'100'600);
    if (names_in(folder) != std::vector<std::string>{"rec.ibt", "rec.ibt."})
        GTEST_SKIP() << "this system cannot make a file whose name ends in a dot";
    const fs::path lib = dir / "lib";
    auto library = [&](std::vector<std::string> args) { return run_library(lib, std::move(args)); };

    // laps reads the named file: a lap more than rec.ibt.
    const RunOutput laps = run_qel({"laps", "--json", dotted});
    ASSERT_EQ(laps.exit_code, 0) << run_text(laps);
    const RunOutput plain_laps = run_qel({"laps", "--json", plain});
    ASSERT_EQ(plain_laps.exit_code, 0) << run_text(plain_laps);
    EXPECT_EQ(laps_found(laps), laps_found(plain_laps) + 1) << laps.out << plain_laps.out;

    // Imported as itself, beside rec.ibt; again it is unchanged.
    const RunOutput imported = library({"import", dotted});
    ASSERT_EQ(imported.exit_code, 0) << run_text(imported);
    EXPECT_EQ(imported.out.rfind("imported: " + dotted + " \u2014 ", 0), 0u) << imported.out;
    const RunOutput imported_plain = library({"import", plain});
    ASSERT_EQ(imported_plain.exit_code, 0) << run_text(imported_plain);
    IndexSources sources = sources_in(lib / "index.json");
    ASSERT_EQ(sources.paths.size(), 2u);
    const std::size_t at = sources.paths[0] == dotted ? 0 : 1;
    EXPECT_EQ(sources.paths[at], dotted);
    EXPECT_EQ(sources.paths[1 - at], plain);
    const std::size_t dotted_laps = sources.laps[at];
    EXPECT_EQ(dotted_laps, laps_found(laps));
    EXPECT_EQ(sources.laps[1 - at], laps_found(plain_laps));
    const RunOutput again = library({"import", dotted});
    EXPECT_EQ(again.exit_code, 0) << run_text(again);
    EXPECT_NE(again.out.find("unchanged"), std::string::npos) << again.out;

    // Removed and excluded as itself: rec.ibt keeps its laps.
    const RunOutput excluded_now = library({"remove", "--exclude", dotted});
    ASSERT_EQ(excluded_now.exit_code, 0) << run_text(excluded_now);
    EXPECT_EQ(excluded_now.out.rfind(dotted + ": removed and excluded \u2014 " +
                                         std::to_string(dotted_laps) + " laps\n",
                                     0),
              0u)
        << excluded_now.out;
    EXPECT_EQ(sources_in(lib / "index.json").paths, std::vector<std::string>{plain});
    const RunOutput excluded = library({"excluded", "--json"});
    EXPECT_EQ(excluded.exit_code, 0) << run_text(excluded);
    EXPECT_NE(excluded.out.find("\"" + test::json_escaped(dotted) + "\""), std::string::npos)
        << excluded.out;
    EXPECT_NE(test::read_text(lib / "settings.json").find(test::json_escaped(dotted)),
              std::string::npos);

    // The verbatim folder is walked with the names as they are: copy.ibt, a
    // copy of the excluded recording under a name that passes the .ibt
    // test, is skipped as excluded; rec.ibt is the source imported before.
    const std::string copy = verbatim_folder + "\\copy.ibt";
    write_recording(copy, 3, 1'700'100'600);
    const RunOutput walked = library({"import", verbatim_folder});
    EXPECT_EQ(walked.exit_code, 0) << run_text(walked);
    EXPECT_NE(walked.out.find("skipped (excluded): " + copy + "\n"), std::string::npos)
        << walked.out;
    EXPECT_EQ(sources_in(lib / "index.json").paths, std::vector<std::string>{plain});

    // Included and imported again, then removed as itself.
    const RunOutput included = library({"include", dotted});
    ASSERT_EQ(included.exit_code, 0) << run_text(included);
    EXPECT_EQ(included.out.rfind("exclusion lifted: " + dotted + " \u2014 ", 0), 0u)
        << included.out;
    ASSERT_EQ(library({"import", dotted}).exit_code, 0);
    const RunOutput removed = library({"remove", dotted});
    ASSERT_EQ(removed.exit_code, 0) << run_text(removed);
    EXPECT_EQ(removed.out.rfind(dotted + ": removed \u2014 ", 0), 0u) << removed.out;
    sources = sources_in(lib / "index.json");
    EXPECT_EQ(sources.paths, std::vector<std::string>{plain});
    EXPECT_EQ(sources.laps, std::vector<std::size_t>{laps_found(plain_laps)});

    // A verbatim folder whose name ends in a dot: the recording inside it.
    const std::string season = made(verbatim_base + "\\Season 2024.");
    fs::create_directory(path_from_utf8(season));
    write_recording(made(season + "\\inside.ibt"), 2, 1'700'200'600);
    const RunOutput season_import = library({"import", season});
    EXPECT_EQ(season_import.exit_code, 0) << run_text(season_import);
    EXPECT_EQ(season_import.out.rfind("imported: " + season + "\\inside.ibt \u2014 ", 0), 0u)
        << season_import.out;

    // ".." after a verbatim prefix is a name, which the system refuses: laps
    // cannot read the file, and the import finds no such path (whatever
    // keeps the system from telling what a path is, the import reports as a
    // path that does not exist). Nothing is imported.
    fs::create_directory(path_from_utf8(folder + "\\d"));
    const std::string dotdot = verbatim_folder + "\\d\\..\\rec.ibt";
    const RunOutput laps_dotdot = run_qel({"laps", dotdot});
    EXPECT_EQ(laps_dotdot.exit_code, 1) << run_text(laps_dotdot);
    EXPECT_NE(laps_dotdot.err.find("cannot read file " + dotdot + ": "), std::string::npos)
        << laps_dotdot.err;
    const RunOutput import_dotdot = library({"import", dotdot});
    EXPECT_EQ(import_dotdot.exit_code, 1) << run_text(import_dotdot);
    EXPECT_NE(import_dotdot.err.find("path " + dotdot + " does not exist\n"), std::string::npos)
        << import_dotdot.err;
    EXPECT_EQ(sources_in(lib / "index.json").paths.size(), 2u);
#endif
}

TEST(FolderWalk, NamesEndingInADotOrASpaceAreFoundAndNamedAgain) {
    TempDir dir;
    test::ExactNames made;
    const std::string base = path_to_utf8(fs::absolute(dir.path()));
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    const std::string tel = base + sep + "tel";
    fs::create_directories(path_from_utf8(tel + sep + "a"));
    const std::string rec = tel + sep + "a" + sep + "rec.ibt";
    const std::string season = made(test::exact_form(tel) + sep + "Season 2024.");
    const std::string trail = made(test::exact_form(tel) + sep + "trail ");
    fs::create_directory(path_from_utf8(season));
    fs::create_directory(path_from_utf8(trail));
    const std::string s = made(season + sep + "s.ibt");
    const std::string t = made(trail + sep + "t.ibt");
    write_recording(rec, 2, 1'700'000'600);
    write_recording(s, 3, 1'700'100'600);
    write_recording(t, 4, 1'700'200'600);
    if (names_in(tel) != std::vector<std::string>{"Season 2024.", "a", "trail "})
        GTEST_SKIP() << "this system cannot make names that end in a dot or a space";
    const fs::path lib = dir / "lib";
    auto library = [&](std::vector<std::string> args) { return run_library(lib, std::move(args)); };
    auto sorted_sources = [&] {
        std::vector<std::string> paths = sources_in(lib / "index.json").paths;
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    auto sorted = [](std::vector<std::string> paths) {
        std::sort(paths.begin(), paths.end());
        return paths;
    };

    // A plain import of the parent finds all three. Each is stored and shown
    // under the path the test made it by: rec.ibt's plain one, and for the
    // two below a dot or a space one that keeps that name (on Windows the
    // verbatim form).
    const RunOutput imported = library({"import", tel});
    ASSERT_EQ(imported.exit_code, 0) << run_text(imported);
    ASSERT_EQ(sorted_sources(), sorted({rec, s, t})) << imported.out;
    for (const std::string& path : {rec, s, t})
        EXPECT_NE(imported.out.find("imported: " + path + " \u2014 "), std::string::npos)
            << path << "\n" << imported.out;
    const IndexSources sources = sources_in(lib / "index.json");
    const auto at_s = std::find(sources.paths.begin(), sources.paths.end(), s);
    ASSERT_NE(at_s, sources.paths.end());
    const std::size_t s_laps = sources.laps[static_cast<std::size_t>(at_s - sources.paths.begin())];

    // laps reads s.ibt by that path.
    const RunOutput laps = run_qel({"laps", "--json", s});
    ASSERT_EQ(laps.exit_code, 0) << run_text(laps);
    EXPECT_EQ(laps_found(laps), s_laps) << laps.out;

    // Removed by that path; the other two stay.
    const RunOutput removed = library({"remove", s});
    ASSERT_EQ(removed.exit_code, 0) << run_text(removed);
    EXPECT_EQ(removed.out.rfind(s + ": removed \u2014 ", 0), 0u) << removed.out;
    EXPECT_EQ(sorted_sources(), sorted({rec, t}));

    // t.ibt excluded and included again by its path: a plain walk in
    // between skips it, and imports s.ibt again under the same path.
    ASSERT_EQ(library({"remove", "--exclude", t}).exit_code, 0);
    EXPECT_EQ(sorted_sources(), std::vector<std::string>{rec});
    const RunOutput walked = library({"import", tel});
    EXPECT_EQ(walked.exit_code, 0) << run_text(walked);
    EXPECT_NE(walked.out.find("skipped (excluded): " + t + "\n"), std::string::npos)
        << walked.out;
    EXPECT_EQ(sorted_sources(), sorted({rec, s}));
    const RunOutput included = library({"include", t});
    ASSERT_EQ(included.exit_code, 0) << run_text(included);
    EXPECT_EQ(included.out.rfind("exclusion lifted: " + t + " \u2014 ", 0), 0u) << included.out;
    EXPECT_EQ(library({"import", tel}).exit_code, 0);
    EXPECT_EQ(sorted_sources(), sorted({rec, s, t}));
}

}  // namespace
}  // namespace qel
