// `qel library show` from outside: the text rows and the JSON document of a
// lap, unknown identifiers, and a damaged lap marking its recording.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "library/index_file.h"
#include "library/index_rebuild.h"
#include "library/library_folder.h"
#include "model/json_reader.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lap_library.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

// A library of one recording with an out lap (no times) and a full lap.
struct ShowLibrary {
    TempDir dir;
    fs::path root = dir / "lib";
    std::string recording = (dir / "race.ibt").string();
    SessionInfo session = sample_session(1'760'000'000, "Spa");
    LapFile out_lap = make_lap_file(session, recording, 1, 1, 0, 12);
    LapFile full = make_lap_file(session, recording, 2, 1, 100);

    // Turns the first lap into an out lap with both times cleared and gives the full lap two
    // missing channels, then writes both lap files and one index holding them.
    ShowLibrary() {
        out_lap.lap.kind = LapKind::OutLap;
        out_lap.lap.interpolated_time_s.reset();
        out_lap.lap.last_lap_time_s.reset();
        // These two names are what the Missing channels row and the JSON missing_channels array
        // echo back.
        full.samples.missing_channels = {"Lat", "Lon"};
        IndexMaps index;
        for (const LapFile* lap : {&out_lap, &full}) {
            write_lap(root, *lap);
            add_to_index(index, *lap);
        }
        relabel_laps(index);
        EXPECT_TRUE(write_index_file(index, root / "index.json").ok());
    }
    // Builds arguments only; --json goes after the identifier.
    std::vector<std::string> show(const std::string& id, bool json = false) const {
        std::vector<std::string> args{"library", "show", "--library", root.string(), id};
        if (json) args.push_back("--json");
        return args;
    }
};

// Reads a file whole in binary mode; a file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The expected Columns row: 20 name and encoding pairs, which the JSON test checks by count, by
// the first entry and by the surface encoding at index 17.
const std::string k_columns =
    "session_time_s f64, lap i32, session_num i32, lap_dist_pct f32, lap_dist_m f32, "
    "speed_ms f32, throttle f32, brake f32, steering_rad f32, gear i32, rpm f32, lat_deg f32, "
    "lon_deg f32, lat_accel_ms2 f32, long_accel_ms2 f32, is_on_track bool, on_pit_road bool, "
    "track_surface surface, incident_count i32, lap_last_lap_time_s f32";

// The source rows are shared by both laps. "Samples in file 101–114 (14)" counts both ends, 114 −
// 101 + 1 = 14, and records 100–115 make 16 samples; the out lap shows 1–10 (10) and 0–11 (12).
TEST(LibraryShowE2E, TextRowsOfAFullAndAnOutLap) {
    ShowLibrary lib;
    const std::string source = "Source file:       " + lib.recording +
                               " (1000000 B, 50000 records)\n"
                               "Track:             Spa Circuit (Grand Prix), 5012.2 m\n"
                               "Car:               Porsche 911 GT3 R (porsche911gt3r)\n"
                               "Session:           2025-10-09 08:53:20 UTC, offline testing\n"
                               "Driver:            Ala Kowalska\n";
    // The Lap file row's size is read from disk, so the test does not depend on the lap file's
    // exact length.
    const fs::path full_file = lib.root / "laps" / (lib.full.id + ".lap");
    RunOutput full = run_qel(lib.show(lib.full.id));
    EXPECT_EQ(full.exit_code, 0) << full.err;
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(full.out,
              "Lap:               " + lib.full.id + "\n" + source +
                  "Number / type:     2 (2), full\n"
                  "Time:              1:30.000 (interpolation 1:30.000, LapLastLapTime 1:30.125)\n"
                  "Flags:             off-track 0, incidents 0\n"
                  "Samples in file:   101\u2013114 (14), session time 280.000\u2013370.000 s\n"
                  "Slice:             records 100\u2013115 (16 samples), SessionTime "
                  "100.000\u2013101.500 s\n"
                  "Lap file:          " +
                  full_file.string() + " (" + std::to_string(fs::file_size(full_file)) +
                  " B)\n"
                  "Columns:           " +
                  k_columns +
                  "\n"
                  "Missing channels:  Lat, Lon\n");

    // An out lap has no times; its file lists no missing channel.
    const fs::path out_file = lib.root / "laps" / (lib.out_lap.id + ".lap");
    RunOutput out = run_qel(lib.show(lib.out_lap.id));
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // Missing times and an empty channel list both print as an em dash.
    EXPECT_EQ(out.out,
              "Lap:               " + lib.out_lap.id + "\n" + source +
                  "Number / type:     1 (1), out lap\n"
                  "Time:              \u2014 (interpolation \u2014, LapLastLapTime \u2014)\n"
                  "Flags:             off-track 0, incidents 0\n"
                  "Samples in file:   1\u201310 (10), session time 190.000\u2013280.000 s\n"
                  "Slice:             records 0\u201311 (12 samples), SessionTime "
                  "100.000\u2013101.100 s\n"
                  "Lap file:          " +
                  out_file.string() + " (" + std::to_string(fs::file_size(out_file)) +
                  " B)\n"
                  "Columns:           " +
                  k_columns +
                  "\n"
                  "Missing channels:  \u2014\n");

    // Polish labels and value texts; "rekordów" whatever the count.
    RunOutput pl = run_qel(lib.show(lib.full.id), test::k_polish);
    EXPECT_EQ(pl.exit_code, 0) << pl.err;
    // Each Polish row is searched for separately rather than matching the whole output.
    for (const std::string& row :
         {"Plik źródłowy:     " + lib.recording + " (1000000 B, 50000 rekordów)\n",
          std::string("Sesja:             2025-10-09 08:53:20 UTC, testy offline\n"),
          std::string("Numer / rodzaj:    2 (2), pełne\n"),
          std::string("Czas:              1:30.000 (interpolacja 1:30.000, LapLastLapTime "
                      "1:30.125)\n"),
          std::string("Flagi:             poza torem 0, incydenty 0\n"),
          std::string("Próbki w pliku:    101\u2013114 (14), czas sesji 280.000\u2013370.000 s\n"),
          std::string("Wycinek:           rekordy 100\u2013115 (16 próbek), SessionTime "
                      "100.000\u2013101.500 s\n"),
          std::string("Brak kanałów:      Lat, Lon\n")})
        EXPECT_NE(pl.out.find(row), std::string::npos) << row << "\n" << pl.out;
}

// A fallback warning stored with the source shows as a YAML row carrying the warning text, in
// English and in Polish.
TEST(LibraryShowE2E, FallbackYamlReadGetsItsRow) {
    ShowLibrary lib;
    auto index = read_index_file(lib.root / "index.json");
    ASSERT_TRUE(index.ok() && index->has_value());
    // The only source is the lap's; the edited maps are written back before show runs.
    IndexMaps maps = **index;
    maps.sources.begin()->second.session.yaml_warning = "bad indent";
    ASSERT_TRUE(write_index_file(maps, lib.root / "index.json").ok());
    RunOutput en = run_qel(lib.show(lib.full.id));
    EXPECT_NE(en.out.find("\nYAML:              fallback read (bad indent)\n"), std::string::npos)
        << en.out;
    RunOutput pl = run_qel(lib.show(lib.full.id), test::k_polish);
    EXPECT_NE(pl.out.find("\nYAML:              odczyt awaryjny (bad indent)\n"), std::string::npos)
        << pl.out;
}

// Checks the top-level key order, the source object key by key, and the stored block; the stored
// lap counts its samples 1–14, while the top-level lap's first_sample is 101, the numbers of the
// text rows.
TEST(LibraryShowE2E, JsonOfAFullAndAnOutLap) {
    ShowLibrary lib;
    RunOutput full = run_qel(lib.show(lib.full.id, true));
    ASSERT_EQ(full.exit_code, 0) << full.err;
    // The document ends with a newline, checked before parsing.
    ASSERT_EQ(full.out.back(), '\n');
    const auto doc = nlohmann::ordered_json::parse(full.out);
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"library", "warning", "lap", "source", "track_label",
                                              "car_label", "session_label", "stored", "file",
                                              "file_size"}));
    EXPECT_EQ(doc["library"], lib.root.string());
    EXPECT_TRUE(doc["warning"].is_null());
    EXPECT_EQ(doc["lap"]["id"], lib.full.id);
    EXPECT_EQ(doc["lap"]["first_sample"], 101);
    // The top-level lap carries display fields beside the stored ones: a display_time text and a
    // kind_label.
    EXPECT_EQ(doc["lap"]["display_time"], "1:30.000");
    EXPECT_EQ(doc["lap"]["kind_label"], "full");
    std::vector<std::string> source_keys;
    for (auto it = doc["source"].begin(); it != doc["source"].end(); ++it)
        source_keys.push_back(it.key());
    EXPECT_EQ(source_keys, (std::vector<std::string>{"path", "size", "mtime_unix_ns",
                                                     "record_count", "session"}));
    EXPECT_EQ(doc["source"]["path"], lib.recording);
    // This value is too large for a double to hold exactly, so it only matches if written and read
    // as an integer.
    EXPECT_EQ(doc["source"]["mtime_unix_ns"], 1'760'000'000'000'000'123ULL);
    EXPECT_EQ(doc["source"]["session"]["driver_name"], "Ala Kowalska");
    EXPECT_EQ(doc["track_label"], "Spa Circuit (Grand Prix)");
    EXPECT_EQ(doc["car_label"], "Porsche 911 GT3 R (porsche911gt3r)");
    EXPECT_EQ(doc["session_label"], "2025-10-09 08:53:20 UTC, offline testing");

    const auto& stored = doc["stored"];
    std::vector<std::string> stored_keys;
    for (auto it = stored.begin(); it != stored.end(); ++it) stored_keys.push_back(it.key());
    EXPECT_EQ(stored_keys,
              (std::vector<std::string>{"lap", "slice_start", "sample_count", "first_time_s",
                                        "last_time_s", "missing_channels", "columns"}));
    EXPECT_EQ(stored["lap"]["first_sample"], 1);
    EXPECT_EQ(stored["lap"]["last_sample"], 14);
    EXPECT_EQ(stored["lap"]["kind"], "Full");
    // The stored interpolated time, 90.0 s, is the 1:30.000 shown in the Time row.
    EXPECT_EQ(stored["lap"]["interpolated_time_s"], 90.0);
    EXPECT_EQ(stored["slice_start"], 100);
    EXPECT_EQ(stored["sample_count"], 16);
    EXPECT_EQ(stored["first_time_s"], 100.0);
    EXPECT_EQ(stored["last_time_s"], 101.5);
    EXPECT_EQ(stored["missing_channels"], nlohmann::ordered_json({"Lat", "Lon"}));
    // ASSERT first, so the reads at indexes 0 and 17 stay inside the array.
    ASSERT_EQ(stored["columns"].size(), 20u);
    EXPECT_EQ(stored["columns"][0],
              nlohmann::ordered_json({{"name", "session_time_s"}, {"encoding", "f64"}}));
    // Index 17 is track_surface, the one column with the surface encoding.
    EXPECT_EQ(stored["columns"][17]["encoding"], "surface");
    const fs::path file = lib.root / "laps" / (lib.full.id + ".lap");
    EXPECT_EQ(doc["file"], file.string());
    EXPECT_EQ(doc["file_size"], fs::file_size(file));

    // The out lap: no times anywhere, no missing channels.
    RunOutput out = run_qel(lib.show(lib.out_lap.id, true));
    ASSERT_EQ(out.exit_code, 0) << out.err;
    const auto out_doc = nlohmann::ordered_json::parse(out.out);
    EXPECT_EQ(out_doc["lap"]["kind"], "OutLap");
    EXPECT_EQ(out_doc["lap"]["kind_label"], "out lap");
    // For an out lap every time field, the display text included, is null.
    for (const char* key : {"interpolated_time_s", "last_lap_time_s", "official_time_s",
                            "display_time_s", "display_time"})
        EXPECT_TRUE(out_doc["lap"][key].is_null()) << key;
    EXPECT_TRUE(out_doc["stored"]["lap"]["interpolated_time_s"].is_null());
    // No missing channels is written as an empty array, not null.
    EXPECT_EQ(out_doc["stored"]["missing_channels"], nlohmann::ordered_json::array());
}

// Identifiers match exactly and are echoed as typed: a leading space or an upper-case last
// character is neither trimmed nor folded, and each gives exit code 1 with nothing on standard
// output.
TEST(LibraryShowE2E, UnknownIdIsNamedAsTyped) {
    ShowLibrary lib;
    std::string upper = lib.full.id;
    upper.back() = 'C';  // hash digits are lower case
    for (const std::string& id : {" " + lib.full.id, upper, std::string("nope")}) {
        RunOutput r = run_qel(lib.show(id));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: the library has no lap with the identifier \"" + id + "\"\n");
    }
}

// Missing folder: exit code 1, empty output, one error line naming the folder.
TEST(LibraryShowE2E, MissingLibraryFolderIsAnError) {
    TempDir dir;
    RunOutput r = run_qel({"library", "show", "--library", (dir / "none").string(), "x"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: library folder " + (dir / "none").string() + " does not exist\n");
}

// Halving the full lap's file makes show fail with a reason in parentheses and a pointer to the
// recording, and sets the source's mtime in index.json to zero, while the other lap of that
// recording still shows.
TEST(LibraryShowE2E, TruncatedLapFileMarksItsRecording) {
    ShowLibrary lib;
    // The recording is written so that it exists on disk when the error points to it.
    std::ofstream(lib.recording) << "still here";
    const fs::path file = lib.root / "laps" / (lib.full.id + ".lap");
    fs::resize_file(file, fs::file_size(file) / 2);

    RunOutput r = run_qel(lib.show(lib.full.id));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // rfind at 0 checks how the message starts, and find checks that its tail names the recording.
    EXPECT_EQ(r.err.rfind("error: lap \"" + lib.full.id + "\" is unavailable (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("); the next import of file " + lib.recording +
                         " will restore it from the recording\n"),
              std::string::npos)
        << r.err;
    // Searches the raw index text, relying on the writer's space after the colon.
    EXPECT_NE(read_text(lib.root / "index.json").find("\"mtime_unix_ns\": 0"), std::string::npos);
    // The other lap still shows.
    EXPECT_EQ(run_qel(lib.show(lib.out_lap.id)).exit_code, 0);
}

}  // namespace
}  // namespace qel
