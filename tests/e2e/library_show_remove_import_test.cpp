// show and remove together with real imports of generated recordings: a
// damaged lap comes back with the next import, a marked copy takes the laps
// over, an excluded recording is skipped by a folder import, and a path with
// Polish letters is kept as given through every library file and command.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/index_file.h"
#include "platform/path_text.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

// Each generated recording has two 60 s lap times at 10 ticks per second, with first and last lap
// paces of 60 s; only the start time comes from the caller.
DriveSpec recording_spec(std::int64_t start_unix) {
    DriveSpec spec;
    spec.tick_rate = 10;
    spec.start_unix = start_unix;
    spec.lap_times_s.assign(2, 60.0);
    spec.first_lap_pace_s = 60.0;
    spec.last_lap_pace_s = 60.0;
    return spec;
}

// Parent folders are made first, since recordings go into folders the test has not created, such
// as tel or one with Polish letters.
void write_recording(const fs::path& path, const DriveSpec& spec) {
    fs::create_directories(path.parent_path());
    write_drive_file(spec, path);
}

void write_recording(const fs::path& path, std::int64_t start_unix) {
    write_recording(path, recording_spec(start_unix));
}

// Reads index.json afresh at each call; a missing or unreadable index is recorded as a failure and
// yields empty maps.
IndexMaps index_of(const fs::path& lib) {
    auto maps = read_index_file(lib / "index.json");
    EXPECT_TRUE(maps.ok() && maps->has_value());
    return maps.ok() && maps->has_value() ? **maps : IndexMaps{};
}

// Imports one recording under tel on construction; the copy path under copies stays only a path
// until a test copies the file there.
struct Imported {
    TempDir dir;
    fs::path lib = dir / "lib";
    fs::path tel = dir / "tel";
    fs::path rec = tel / "rec.ibt";
    fs::path copy = dir / "copies" / "rec.ibt";

    Imported() {
        write_recording(rec, 1'700'000'600);
        const RunOutput r = import(rec);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    RunOutput import(const fs::path& path) const {
        return run_qel({"library", "import", "--library", lib.string(), path.string()});
    }
    // Puts the library option after the first word, so {"library", "remove", path} runs as library
    // --library <lib> remove <path>.
    RunOutput run(std::vector<std::string> args) const {
        args.insert(args.begin() + 1, {"--library", lib.string()});
        return run_qel(args);
    }
};

// A shortened lap file is refused by show, which marks its source; the next import reports the
// recording as updated and restores the lap under the same identifier.
TEST(LibraryShowRemoveWithImport, DamagedLapComesBackWithTheNextImport) {
    Imported lib;
    std::string id;
    // Map order makes this the last full lap; any full lap serves.
    for (const auto& [lap_id, lap] : index_of(lib.lib).laps)
        if (lap.record.kind == LapKind::Full) id = lap_id;
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(lib.run({"library", "show", id}).exit_code, 0);

    const fs::path file = lib.lib / "laps" / (id + ".lap");
    fs::resize_file(file, fs::file_size(file) - 7);
    const RunOutput damaged = lib.run({"library", "show", id});
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_EQ(damaged.out, "");
    EXPECT_NE(damaged.err.find("the next import of file " + lib.rec.string() +
                               " will restore it from the recording"),
              std::string::npos)
        << damaged.err;
    // The only source is rec, and its zero mtime is the mark left by the failed show.
    EXPECT_EQ(index_of(lib.lib).sources.begin()->second.mtime_unix_ns, 0u);

    const RunOutput again = lib.import(lib.rec);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.rfind("updated: " + lib.rec.string(), 0), 0u) << again.out;
    const RunOutput shown = lib.run({"library", "show", id});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("Lap:               " + id + "\n", 0), 0u) << shown.out;
}

// A byte copy of rec is a second source of the same recording; removing rec drops every lap and
// marks the copy, and importing the copy brings back as many laps as before, each now naming the
// copy.
TEST(LibraryShowRemoveWithImport, MarkedCopyTakesTheLapsOver) {
    Imported lib;
    fs::create_directories(lib.copy.parent_path());
    fs::copy_file(lib.rec, lib.copy);
    ASSERT_EQ(lib.import(lib.copy).exit_code, 0);
    const std::size_t laps = index_of(lib.lib).laps.size();
    ASSERT_GT(laps, 0u);

    const RunOutput removed = lib.run({"library", "remove", lib.rec.string()});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_NE(removed.out.find("  " + lib.copy.string() + " is a copy of the same recording"),
              std::string::npos)
        << removed.out;
    // None left shows that every lap was rec's: the copy's first import added none of its own.
    EXPECT_EQ(index_of(lib.lib).laps.size(), 0u);

    const RunOutput taken = lib.import(lib.copy);
    EXPECT_EQ(taken.exit_code, 0) << taken.err;
    const IndexMaps after = index_of(lib.lib);
    EXPECT_EQ(after.laps.size(), laps) << taken.out;
    for (const auto& [id, lap] : after.laps) EXPECT_EQ(lap.source.text(), lib.copy.string());
}

// With --exclude the copy goes too and no source is left; a later import of the tel folder, which
// holds rec but not the copy, skips rec as excluded and still adds nothing.
TEST(LibraryShowRemoveWithImport, ExcludedRecordingIsSkippedByAFolderImport) {
    Imported lib;
    fs::create_directories(lib.copy.parent_path());
    fs::copy_file(lib.rec, lib.copy);
    ASSERT_EQ(lib.import(lib.copy).exit_code, 0);

    const RunOutput removed = lib.run({"library", "remove", "--exclude", lib.rec.string()});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_NE(removed.out.find("  also removed a copy of this recording: " + lib.copy.string()),
              std::string::npos)
        << removed.out;
    EXPECT_TRUE(index_of(lib.lib).sources.empty());

    const RunOutput folder = lib.import(lib.tel);
    EXPECT_EQ(folder.exit_code, 0) << folder.err;
    EXPECT_EQ(folder.out.rfind("skipped (excluded): " + lib.rec.string() + "\n", 0), 0u)
        << folder.out;
    EXPECT_TRUE(index_of(lib.lib).sources.empty());
}

// A session text written in UTF-8 (as the simulator can be set to write it)
// is read by the YAML parser: no fallback warning at the import, and the
// lap shows the driver's name as written.
TEST(LibraryShowRemoveWithImport, Utf8SessionTextKeepsTheDriversName) {
    TempDir dir;
    const fs::path lib = dir / "lib";
    const fs::path rec = dir / "tel" / "utf8.ibt";
    DriveSpec spec = recording_spec(1'700'000'600);
    // The driver's name holds ł and Ł, outside ASCII, so any other decoding of the session text
    // would change it.
    spec.session.drivers[0].user_name = "Micha\u0142 \u0141ukasiewicz";
    spec.session_text_utf8 = true;
    write_recording(rec, spec);

    const RunOutput imported =
        run_qel({"library", "import", "--library", lib.string(), rec.string()});
    ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
    // No "YAML" in the output and nothing on standard error: the session text was read without the
    // fallback.
    EXPECT_EQ(imported.out.find("YAML"), std::string::npos) << imported.out;
    EXPECT_EQ(imported.err, "");

    std::string id;
    for (const auto& [lap_id, lap] : index_of(lib).laps)
        if (lap.record.kind == LapKind::Full) id = lap_id;
    ASSERT_FALSE(id.empty());
    const RunOutput shown = run_qel({"library", "show", "--library", lib.string(), id});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_NE(shown.out.find("\nDriver:            Micha\u0142 \u0141ukasiewicz\n"),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.out.find("YAML"), std::string::npos) << shown.out;
}

// Every text under the keys "path", "source" and "sources" in a JSON
// document, wherever it stands, but in a car (whose "path" is iRacing's).
void collect_path_texts(const nlohmann::json& value, std::vector<std::string>& out) {
    if (value.is_array()) {
        for (const auto& item : value) collect_path_texts(item, out);
        return;
    }
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "car") continue;
        const bool path_key = it.key() == "path" || it.key() == "source" || it.key() == "sources";
        if (path_key && it->is_string()) out.push_back(it->get<std::string>());
        if (path_key && it->is_array())
            for (const auto& item : *it)
                if (item.is_string()) out.push_back(item.get<std::string>());
        collect_path_texts(*it, out);
    }
}

// The JSON document names at least one path, and each one is `text`.
bool names_only(const std::string& json_text, const std::string& text) {
    std::vector<std::string> paths;
    // Parsed with exceptions off, so malformed text becomes a discarded value and yields no paths.
    const nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
    if (!doc.is_discarded()) collect_path_texts(doc, paths);
    // An empty collection fails, so a document that lost every path cannot pass.
    return !paths.empty() &&
           std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return p == text; });
}

// A recording under a folder with Polish letters keeps its path as given in
// index.json (imported and rebuilt), settings.json and every listing (on
// Windows a UTF-8 text read through the C locale would garble it), and the
// path pasted from the list of excluded recordings lifts the exclusion after
// the recording is gone.
TEST(LibraryShowRemoveWithImport, PolishLettersInThePathAreKeptThroughEveryLibraryFile) {
    // Two folder names, each in a fresh temporary folder; the file name is turned from UTF-8 into
    // a native path, and text, the UTF-8 form of the whole path, is what every command gets and
    // every document must name.
    for (const char* folder : {"Łódź", "ąę"}) {
        SCOPED_TRACE(folder);
        TempDir dir;
        const fs::path base = dir / folder;
        const fs::path rec = base / path_from_utf8("żółw.ibt");
        write_recording(rec, 1'700'000'600);
        const std::string text = path_to_utf8(rec);
        const std::string lib = path_to_utf8(base / "biblioteka");
        // Puts the library option after the subcommand, so {"library", "import", text} runs as
        // library import --library <lib> <text>.
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin() + 2, {"--library", lib});
            return run_qel(args);
        };

        const RunOutput imported = run({"library", "import", text});
        ASSERT_EQ(imported.exit_code, 0) << test::run_text(imported);
        EXPECT_EQ(imported.out.rfind("imported: " + text + " \u2014 ", 0), 0u) << imported.out;
        const std::string index = test::read_text(base / "biblioteka" / "index.json");
        EXPECT_TRUE(names_only(index, text)) << text << "\n" << index;
        // Rebuilt without index.json, from the .lap files.
        fs::remove(base / "biblioteka" / "index.json");
        const RunOutput rebuilt = run({"library", "rebuild"});
        EXPECT_EQ(rebuilt.exit_code, 0) << test::run_text(rebuilt);
        // Rebuild lists the recording, by the same UTF-8 path, among those to be read again at the
        // next import.
        EXPECT_NE(rebuilt.out.find("\n  to be read again at the next import: " + text + "\n"),
                  std::string::npos)
            << rebuilt.out;
        const std::string rebuilt_index = test::read_text(base / "biblioteka" / "index.json");
        EXPECT_TRUE(names_only(rebuilt_index, text)) << text << "\n" << rebuilt_index;

        const RunOutput list = run({"library", "list"});
        EXPECT_EQ(list.exit_code, 0) << test::run_text(list);
        EXPECT_NE(list.out.find(" żółw.ibt"), std::string::npos) << list.out;
        const RunOutput list_json = run({"library", "list", "--json"});
        EXPECT_EQ(list_json.exit_code, 0) << test::run_text(list_json);
        EXPECT_TRUE(names_only(list_json.out, text)) << text << "\n" << list_json.out;

        // The identifier comes from the index as first imported; show finding it after the rebuild
        // means the rebuild keeps identifiers.
        const std::string id = nlohmann::json::parse(index)["laps"][0]["id"].get<std::string>();
        const RunOutput show = run({"library", "show", id});
        EXPECT_EQ(show.exit_code, 0) << test::run_text(show);
        EXPECT_NE(show.out.find(" " + text + " ("), std::string::npos) << show.out;
        const RunOutput show_json = run({"library", "show", "--json", id});
        EXPECT_EQ(show_json.exit_code, 0) << test::run_text(show_json);
        EXPECT_TRUE(names_only(show_json.out, text)) << text << "\n" << show_json.out;

        // ASSERT, since the exclusion checks and the pasted path below all need the exclusion to
        // exist.
        const RunOutput excluded_now = run({"library", "remove", "--exclude", text});
        ASSERT_EQ(excluded_now.exit_code, 0) << test::run_text(excluded_now);
        const std::string settings = test::read_text(base / "biblioteka" / "settings.json");
        EXPECT_TRUE(names_only(settings, text)) << text << "\n" << settings;
        const RunOutput excluded_json = run({"library", "excluded", "--json"});
        EXPECT_EQ(excluded_json.exit_code, 0) << test::run_text(excluded_json);
        EXPECT_TRUE(names_only(excluded_json.out, text)) << text << "\n" << excluded_json.out;
        const RunOutput excluded = run({"library", "excluded"});
        EXPECT_EQ(excluded.exit_code, 0) << test::run_text(excluded);
        // "    PATH (excluded ...)": the path as the user would copy it.
        const std::size_t start = excluded.out.find("\n    ");
        const std::size_t end = excluded.out.find(" (excluded ", start);
        ASSERT_NE(end, std::string::npos) << excluded.out;
        const std::string pasted = excluded.out.substr(start + 5, end - start - 5);
        EXPECT_EQ(pasted, text);

        // Gone, the recording can only be found by the path on the list.
        fs::remove(rec);
        const RunOutput included = run({"library", "include", pasted});
        EXPECT_EQ(included.exit_code, 0) << test::run_text(included);
        EXPECT_EQ(included.out.rfind("exclusion lifted: " + text + " \u2014 ", 0), 0u)
            << included.out;
        const RunOutput after = run({"library", "excluded", "--json"});
        // Searches the raw JSON for an empty list, relying on the writer's space after the colon.
        EXPECT_NE(after.out.find("\"excluded\": []"), std::string::npos) << after.out;
    }
}

}  // namespace
}  // namespace qel
