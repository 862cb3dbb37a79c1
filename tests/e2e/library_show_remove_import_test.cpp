// show and remove together with real imports of generated recordings: a
// damaged lap comes back with the next import, a marked copy takes the laps
// over, and an excluded recording is skipped by a folder import.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "library/index_file.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

DriveSpec recording_spec(std::int64_t start_unix) {
    DriveSpec spec;
    spec.tick_rate = 10;
    spec.start_unix = start_unix;
    spec.lap_times_s.assign(2, 60.0);
    spec.first_lap_pace_s = 60.0;
    spec.last_lap_pace_s = 60.0;
    return spec;
}

void write_recording(const fs::path& path, const DriveSpec& spec) {
    fs::create_directories(path.parent_path());
    write_drive_file(spec, path);
}

void write_recording(const fs::path& path, std::int64_t start_unix) {
    write_recording(path, recording_spec(start_unix));
}

IndexMaps index_of(const fs::path& lib) {
    auto maps = read_index_file(lib / "index.json");
    EXPECT_TRUE(maps.ok() && maps->has_value());
    return maps.ok() && maps->has_value() ? **maps : IndexMaps{};
}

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
    RunOutput run(std::vector<std::string> args) const {
        args.insert(args.begin() + 1, {"--library", lib.string()});
        return run_qel(args);
    }
};

TEST(LibraryShowRemoveWithImport, DamagedLapComesBackWithTheNextImport) {
    Imported lib;
    std::string id;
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
    EXPECT_EQ(index_of(lib.lib).sources.begin()->second.mtime_unix_ns, 0u);

    const RunOutput again = lib.import(lib.rec);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.rfind("updated: " + lib.rec.string(), 0), 0u) << again.out;
    const RunOutput shown = lib.run({"library", "show", id});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("Lap:               " + id + "\n", 0), 0u) << shown.out;
}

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
    EXPECT_EQ(index_of(lib.lib).laps.size(), 0u);

    const RunOutput taken = lib.import(lib.copy);
    EXPECT_EQ(taken.exit_code, 0) << taken.err;
    const IndexMaps after = index_of(lib.lib);
    EXPECT_EQ(after.laps.size(), laps) << taken.out;
    for (const auto& [id, lap] : after.laps) EXPECT_EQ(lap.source, lib.copy.string());
}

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
    spec.session.drivers[0].user_name = "Micha\u0142 \u0141ukasiewicz";
    spec.session_text_utf8 = true;
    write_recording(rec, spec);

    const RunOutput imported =
        run_qel({"library", "import", "--library", lib.string(), rec.string()});
    ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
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

}  // namespace
}  // namespace qel
