// The recording commands seen from outside: the built qel run on generated
// recordings, checked by exit code, standard output and standard error.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

using test::run_program;
using test::run_qel;
using test::RunOutput;

using test::k_polish;

// Builds the message shown when an expectation fails: the exit code, standard output cut to its
// first 4000 characters (dump output can be long), and all of standard error.
std::string describe(const RunOutput& r) {
    return "exit " + std::to_string(r.exit_code) + "\n--- stdout\n" + r.out.substr(0, 4000) +
           "\n--- stderr\n" + r.err;
}

// The generated recordings, written once for the whole suite.
class RecordingCommands : public ::testing::Test {
protected:
    // Google Test calls this once before the suite's first test, so every test reads the same
    // files; they are kept on the heap behind static pointers and live until TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        drive_ = new std::string((dir_->path() / "drive.ibt").string());
        // truth_ keeps what write_drive_file reports about the drive it wrote (record count, laps,
        // samples, times), which the lap and info tests compare the output against.
        truth_ = new DriveTruth(write_drive_file(DriveSpec{}, *drive_));

        // 30 records of one channel.
        small_ = new std::string((dir_->path() / "small.ibt").string());
        // Record i holds SessionTime i/60, so record 10 is 10/60 = 0.16666666666666666 and record
        // 29 is 29/60 = 0.48333333333333334, the values DumpRanges expects at the ends of its
        // dump.
        IbtWriter w;
        auto t = w.add_channel({.name = "SessionTime", .type = ibt_type::k_double});
        for (int i = 0; i < 30; ++i) {
            w.add_record();
            w.set(t, i / 60.0);
        }
        w.write_file(*small_);

        // A recording without the Lap channel and one without Lat.
        DriveSpec no_lap;
        // Without Lap the laps command fails for this file; LapsGoOnPastAFailedFile expects "brak
        // wymaganego kanału Lap" for it.
        no_lap.omit(DriveChannel::Lap);
        no_lap_ = new std::string((dir_->path() / "no_lap.ibt").string());
        write_drive_file(no_lap, *no_lap_);
        DriveSpec no_lat;
        // Without Lat the laps command still succeeds but prints "Missing channels: Lat", so this
        // file shows a warning that is not a failure.
        no_lat.omit(DriveChannel::Lat);
        no_lat_ = new std::string((dir_->path() / "no_lat.ibt").string());
        write_drive_file(no_lat, *no_lat_);

        // Only a path: nothing is written there, so every command given it fails to read it.
        missing_ = new std::string((dir_->path() / "missing.ibt").string());
    }
    // The paths and truth_ are deleted first and dir_ last, after nothing refers to the folder any
    // more.
    static void TearDownTestSuite() {
        delete drive_;
        delete truth_;
        delete small_;
        delete no_lap_;
        delete no_lat_;
        delete missing_;
        delete dir_;
    }

    // Null until SetUpTestSuite runs, and null again only by program end, since TearDownTestSuite
    // deletes without resetting them.
    static TempDir* dir_;
    static std::string* drive_;
    static DriveTruth* truth_;
    static std::string* small_;
    static std::string* no_lap_;
    static std::string* no_lat_;
    static std::string* missing_;
};

TempDir* RecordingCommands::dir_ = nullptr;
std::string* RecordingCommands::drive_ = nullptr;
DriveTruth* RecordingCommands::truth_ = nullptr;
std::string* RecordingCommands::small_ = nullptr;
std::string* RecordingCommands::no_lap_ = nullptr;
std::string* RecordingCommands::no_lat_ = nullptr;
std::string* RecordingCommands::missing_ = nullptr;

// Each of the five command forms, in English and Polish, must fail with exit 1, print nothing on
// standard output and exactly one error line naming the missing file.
TEST_F(RecordingCommands, MissingFileIsOneErrorLine) {
    const std::vector<std::vector<std::string>> commands = {
        {"info"}, {"info", "--json"}, {"channels"}, {"dump"}, {"dump", "--json"}};
    for (const auto& command : commands) {
        std::vector<std::string> args = command;
        args.push_back(*missing_);
        for (bool polish : {false, true}) {
            // k_polish sets the environment that selects Polish; empty overrides leave the default
            // English.
            const RunOutput r = run_qel(args, polish ? k_polish : test::EnvOverrides{});
            SCOPED_TRACE(command[0] + (polish ? " pl" : " en"));
            EXPECT_EQ(r.exit_code, 1) << describe(r);
            EXPECT_EQ(r.out, "");
            const std::string head = polish ? "błąd: nie można odczytać pliku " + *missing_ + ": "
                                            : "error: cannot read file " + *missing_ + ": ";
            EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
            // At least two characters past the head: some cause text follows it, not just the
            // newline.
            EXPECT_GT(r.err.size(), head.size() + 1);
            // The first newline is the last character, so standard error is exactly one line.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

// The JSON laps are matched one for one against truth_: the first is the out lap, the last is
// incomplete and all between are full laps with known times and sample ranges.
TEST_F(RecordingCommands, LapsOfADriveShowTheirTrueTimes) {
    const RunOutput json = run_qel({"laps", "--json", *drive_});
    ASSERT_EQ(json.exit_code, 0) << describe(json);
    EXPECT_EQ(json.err, "");
    const auto doc = nlohmann::json::parse(json.out);
    const auto& file = doc.at("files").at(0);
    EXPECT_EQ(file.at("record_count"), truth_->record_count);
    const auto& laps = file.at("laps");
    ASSERT_EQ(laps.size(), truth_->laps.size()) << json.out;
    ASSERT_GE(laps.size(), 3u);
    EXPECT_EQ(laps.front().at("kind"), "OutLap");
    EXPECT_EQ(laps.back().at("kind"), "Incomplete");
    // i + 1 < size leaves out the first and last laps, which have no times to check.
    for (std::size_t i = 1; i + 1 < laps.size(); ++i) {
        const DriveLap& driven = truth_->laps[i];
        const auto& lap = laps[i];
        SCOPED_TRACE("lap " + std::to_string(driven.number));
        EXPECT_EQ(lap.at("kind"), "Full");
        EXPECT_EQ(lap.at("number"), driven.number);
        // The interpolated time may differ from the driven one by up to 1 ms, while
        // last_lap_time_s must equal the official time exactly and official and display times must
        // equal it.
        EXPECT_NEAR(lap.at("interpolated_time_s").get<double>(), *driven.lap_time_s, 1e-3);
        EXPECT_EQ(lap.at("last_lap_time_s").get<double>(), *driven.official_time_s);
        EXPECT_EQ(lap.at("official_time_s"), lap.at("last_lap_time_s"));
        EXPECT_EQ(lap.at("display_time_s"), lap.at("official_time_s"));
        EXPECT_EQ(lap.at("first_sample"), driven.first_sample);
        EXPECT_EQ(lap.at("last_sample"), driven.last_sample);
    }

    const RunOutput text = run_qel({"laps", *drive_});
    ASSERT_EQ(text.exit_code, 0) << describe(text);
    EXPECT_EQ(text.err, "");
    const std::string head = "File: " + *drive_ +
                             "\n"
                             "Car: Global Mazda MX-5 Cup (mx5 mx52016)\n"
                             "Track: Qel Ring (Grand Prix), 4000.0 m\n"
                             "Records: " +
                             std::to_string(truth_->record_count) +
                             "\n"
                             "\n"
                             "no.  type            time  interpolation  LapLastLapTime  difference"
                             "  off-track  incidents  samples      session time\n"
                             "  1  out lap            \u2014              \u2014               "
                             "\u2014           \u2014          0          0  0\u2013";
    EXPECT_EQ(text.out.substr(0, head.size()), head) << text.out;
    // Later rows are only searched for, so their sample and session-time columns are not pinned
    // down.
    for (const char* row :
         {"\n  2  full        1:32.400       1:32.400        1:32.400      +0.000",
          "\n  3  full        1:31.800       1:31.800        1:31.800      +0.000",
          "\n  4  full        1:33.100       1:33.100        1:33.100      +0.000",
          "\n  5  incomplete         \u2014              \u2014               "
          "\u2014           \u2014"}) {
        EXPECT_NE(text.out.find(row), std::string::npos) << row << "\n" << text.out;
    }

    // In Polish the header and lap types are translated but the LapLastLapTime column keeps its
    // channel name.
    const RunOutput pl = run_qel({"laps", *drive_}, k_polish);
    ASSERT_EQ(pl.exit_code, 0) << describe(pl);
    EXPECT_NE(pl.out.find("\nnr  rodzaj             czas  interpolacja  LapLastLapTime  różnica"),
              std::string::npos)
        << pl.out;
    EXPECT_NE(pl.out.find("\n 1  wyjazdowe"), std::string::npos) << pl.out;
    EXPECT_NE(pl.out.find("\n 5  niedokończone"), std::string::npos) << pl.out;
}

// Of the three files only the missing one fails: drive_ succeeds and no_lat_ succeeds with a
// warning, so the summary reads 1 of 3 and the exit code is still 1.
TEST_F(RecordingCommands, LapsGoOnPastAFailedFile) {
    const std::vector<std::string> files = {*drive_, *missing_, *no_lat_};
    std::vector<std::string> args = {"laps"};
    args.insert(args.end(), files.begin(), files.end());

    const RunOutput text = run_qel(args);
    EXPECT_EQ(text.exit_code, 1) << describe(text);
    // The failed file still gets its File: heading, each file's block separated by a blank line.
    EXPECT_NE(text.out.find("\n\nFile: " + *missing_ + "\n\nFile: " + *no_lat_ + "\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.rfind("File: " + *drive_ + "\n", 0), 0u);
    EXPECT_NE(text.out.find("\nMissing channels: Lat\n"), std::string::npos) << text.out;
    const std::string file_line =
        "error: file " + *missing_ + ": cannot read file " + *missing_ + ": ";
    EXPECT_EQ(text.err.rfind(file_line, 0), 0u) << text.err;
    EXPECT_TRUE(text.err.ends_with("\nerror: failed to process 1 of 3 files\n")) << text.err;
    // Exactly two lines: the per-file error and the summary.
    EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 2) << text.err;

    // --json goes right after the command name, before the file paths.
    args.insert(args.begin() + 1, "--json");
    const RunOutput json = run_qel(args);
    EXPECT_EQ(json.exit_code, 1) << describe(json);
    // In JSON the per-file error moves into the document, leaving only the summary on standard
    // error.
    EXPECT_EQ(json.err, "error: failed to process 1 of 3 files\n");
    const auto doc = nlohmann::ordered_json::parse(json.out);
    const auto& entries = doc.at("files");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].at("file"), *drive_);
    // A failed entry holds just two keys, file and error, with no lap data.
    EXPECT_EQ(entries[1].size(), 2u);
    EXPECT_EQ(entries[1].at("file"), *missing_);
    EXPECT_EQ(
        entries[1].at("error").get<std::string>().rfind("cannot read file " + *missing_ + ": ", 0),
        0u);
    EXPECT_EQ(entries[2].at("missing_channels"), nlohmann::ordered_json::array({"Lat"}));

    // Both files fail here (unreadable, and no Lap channel), so the Polish summary reads 2 of 2
    // and standard output keeps only the two headings.
    const RunOutput pl = run_qel({"laps", *missing_, *no_lap_}, k_polish);
    EXPECT_EQ(pl.exit_code, 1) << describe(pl);
    EXPECT_EQ(pl.out, "Plik: " + *missing_ + "\n\nPlik: " + *no_lap_ + "\n");
    EXPECT_NE(pl.err.find("\nbłąd: plik " + *no_lap_ + ": brak wymaganego kanału Lap\n"),
              std::string::npos)
        << pl.err;
    EXPECT_TRUE(pl.err.ends_with("\nbłąd: nie udało się przetworzyć 2 z 2 plików\n")) << pl.err;
}

// With 30 records numbered 0 to 29, --from 30 and the default end of the last record give the
// empty range "from 30 to 29", reported as an error.
TEST_F(RecordingCommands, DumpRanges) {
    const RunOutput past = run_qel({"dump", "--from", "30", *small_});
    EXPECT_EQ(past.exit_code, 1);
    EXPECT_EQ(past.out, "");
    EXPECT_EQ(
        past.err,
        "error: empty record range: from 30 to 29 (the file has 30 records, numbered from 0)\n");
    const RunOutput past_pl = run_qel({"dump", "--from", "30", *small_}, k_polish);
    EXPECT_EQ(past_pl.err,
              "błąd: pusty zakres rekordów: od 30 do 29 (plik ma 30 rekordów, numeracja od 0)\n");

    const RunOutput tail = run_qel({"dump", "--from", "10", *small_});
    EXPECT_EQ(tail.exit_code, 0) << describe(tail);
    // From 10 to 29 is 20 rows plus the header line: 21 newlines.
    EXPECT_EQ(std::count(tail.out.begin(), tail.out.end(), '\n'), 21);
    EXPECT_EQ(tail.out.rfind("record\tSessionTime\n10\t0.16666666666666666\n", 0), 0u) << tail.out;
    EXPECT_TRUE(tail.out.ends_with("\n29\t0.48333333333333334\n")) << tail.out;

    const RunOutput unknown = run_qel({"dump", "--channels", "Speed", *small_});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err, "error: the file has no channel \"Speed\"\n");

    // --to 999 is cut down to the last record 29, and options may come in any order; from 28 to 29
    // leaves 2 rows.
    const RunOutput json = run_qel({"dump", "--json", "--to", "999", "--from", "28", *small_});
    EXPECT_EQ(json.exit_code, 0) << describe(json);
    const auto doc = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(doc.at("to"), 29);
    EXPECT_EQ(doc.at("rows").size(), 2u);
}

TEST_F(RecordingCommands, ClosedReaderIsSuccess) {
    // The reader takes the first line and closes the pipe; qel must treat the closed output as
    // success, with exit 0 and nothing on standard error, though up to 100000 records were asked
    // for.
    const RunOutput r = test::run_reading_first_line(QEL_BINARY, {"dump", "--to", "100000", *drive_});
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("record\tSessionTime\tLap\t", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

// Each expected line is searched for on its own, so lines between them (size and other fields) are
// left free.
TEST_F(RecordingCommands, InfoTextAndJson) {
    const RunOutput text = run_qel({"info", *drive_});
    ASSERT_EQ(text.exit_code, 0) << describe(text);
    EXPECT_EQ(text.err, "");
    for (const std::string& line :
         {"File:                    " + *drive_ + "\n",
          std::string("\ntickRate:                60 Hz\n"),
          "\nRecords:                 " + std::to_string(truth_->record_count) + " (declared " +
              std::to_string(truth_->record_count) + ")\n",
          std::string("\nSession start:           2023-11-14 22:13:20 UTC (unix 1700000000)\n"),
          std::string("\nTrack:                   Qel Ring (Grand Prix)\n"),
          std::string("\nSectors:                 0: 0.000000 (0.0 m); 1: 0.333333 (1333.3 m); "
                      "2: 0.666667 (2666.7 m)\n"),
          std::string("\nCar:                     Global Mazda MX-5 Cup (mx5 mx52016)\n"),
          std::string("\nDriver:                  Jan Kowalski\nYAML:                    OK\n")}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    }
    // The YAML status line is the last line of the text.
    EXPECT_TRUE(text.out.ends_with("YAML:                    OK\n"));

    const RunOutput pl = run_qel({"info", *drive_}, k_polish);
    ASSERT_EQ(pl.exit_code, 0) << describe(pl);
    for (const char* line :
         {"\nRozmiar:                ", "\nWersja / status:         2 / 1\n",
          "\nStart sesji:             2023-11-14 22:13:20 UTC (unix 1700000000)\n",
          "\nBieżąca sesja:           0: testy offline (Offline Testing / TESTING)\n",
          "\n  Odcięcie:              7500 obr./min\n"}) {
        EXPECT_NE(pl.out.find(line), std::string::npos) << line << "\n" << pl.out;
    }

    // The JSON gives raw values: the track's internal name rather than its display name, and a
    // null yaml_warning when the session text parsed.
    const RunOutput json = run_qel({"info", "--json", *drive_});
    ASSERT_EQ(json.exit_code, 0) << describe(json);
    const auto doc = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(doc.at("record_count"), truth_->record_count);
    EXPECT_EQ(doc.at("header").at("tick_rate"), 60);
    EXPECT_EQ(doc.at("session").at("track").at("name"), "qelring");
    EXPECT_EQ(doc.at("session").at("car").at("screen_name"), "Global Mazda MX-5 Cup");
    EXPECT_TRUE(doc.at("session").at("yaml_warning").is_null());
    // Three sector starts, matching the text: fractions 0, 0.333333 and 0.666667 of the 4000 m
    // track give 0, 1333.3 and 2666.7 m.
    EXPECT_EQ(doc.at("sector_starts_m").size(), 3u);
}

// A session text written in UTF-8 keeps its letters and is read by the YAML
// parser, not by the fallback reader.
TEST_F(RecordingCommands, Utf8SessionTextIsReadAsWritten) {
    DriveSpec spec;
    // Letters beyond ASCII in the driver's name show whether the session text keeps them.
    spec.session.drivers[0].user_name = "Micha\u0142 \u0141ukasiewicz";
    spec.session_text_utf8 = true;
    // The file goes into the suite's shared folder, next to the files made in SetUpTestSuite.
    const std::string path = (dir_->path() / "utf8.ibt").string();
    write_drive_file(spec, path);
    const RunOutput json = run_qel({"info", "--json", path});
    ASSERT_EQ(json.exit_code, 0) << describe(json);
    const auto doc = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(doc.at("session").at("driver_name"), "Micha\u0142 \u0141ukasiewicz");
    // A null yaml_warning shows the YAML parser read the text.
    EXPECT_TRUE(doc.at("session").at("yaml_warning").is_null());
}

// The drive recording has 20 channels, SessionTime first and Lap second, in text, JSON and Polish
// alike.
TEST_F(RecordingCommands, ChannelsTextAndJson) {
    const RunOutput text = run_qel({"channels", *drive_});
    ASSERT_EQ(text.exit_code, 0) << describe(text);
    EXPECT_EQ(text.out.rfind("File: " + *drive_ + "\nChannels: 20, record: ", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\n 0  SessionTime  "), std::string::npos) << text.out;
    const RunOutput json = run_qel({"channels", "--json", *drive_});
    ASSERT_EQ(json.exit_code, 0) << describe(json);
    const auto doc = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(doc.at("channel_count"), 20);
    EXPECT_EQ(doc.at("channels")[1].at("name"), "Lap");
    const RunOutput pl = run_qel({"channels", *drive_}, k_polish);
    EXPECT_EQ(pl.out.rfind("Plik: " + *drive_ + "\nKanały: 20, rekord: ", 0), 0u) << pl.out;
}

}  // namespace
}  // namespace qel
