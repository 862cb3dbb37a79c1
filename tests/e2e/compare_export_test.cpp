// compare and export seen from outside: the built qel run on generated
// recordings, checked by exit code, standard output and standard error.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

using nlohmann::json;
using test::run_program;
using test::run_qel;
using test::RunOutput;

using test::k_polish;

// Builds the failure message for a run: exit code, at most the first 4000 characters of standard
// output and the whole of standard error, so a long JSON or CSV dump cannot bury the error text.
std::string describe(const RunOutput& r) {
    return "exit " + std::to_string(r.exit_code) + "\n--- stdout\n" + r.out.substr(0, 4000) +
           "\n--- stderr\n" + r.err;
}

// ∫0^1 dp / s(p) of the drive generator's pace shape for the given dips
// (lap fraction of the centre, depth, width as a lap fraction).
double pace_integral(const std::vector<CornerDip>& dips, double scale, double length_m) {
    // Midpoint rule over 400000 equal slices of the lap fraction p. With no dips s stays 1
    // everywhere and the result is exactly 1; each dip only raises it. The result is the relative
    // time of a lap driven at unit straight-line speed.
    const int n = 400000;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double p = (i + 0.5) / n;
        double s = 1.0;
        for (const CornerDip& d : dips) {
            // a is the signed lap-fraction distance from the dip centre.
            double a = p - d.distance_m / length_m;
            // Wraps a into [-0.5, 0.5) so a dip near the line also slows the other end of the lap.
            // Example: p = 0.99 with the centre at 0.02 gives a = -0.97, floor(-0.47) = -1, so a =
            // 0.03.
            a -= std::floor(a + 0.5);
            // Distance measured in dip widths. A 30 m width on a 4000 m lap is a lap fraction of
            // 0.0075.
            const double x = a / (d.width_m / length_m);
            // Gaussian dip. Its depth, after scaling, is capped at 0.95 so a single dip never
            // stops the car.
            s -= std::min(d.depth * scale, 0.95) * std::exp(-0.5 * x * x);
        }
        // The 0.05 floor keeps 1/s finite when overlapping dips together take s to zero or below.
        sum += 1.0 / std::max(s, 0.05);
    }
    return sum / n;
}

class CompareExport : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test reads the same generated recordings. The
    // members are heap objects so they outlive each test and are freed only in TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        drive_ = new std::string((dir_->path() / "drive.ibt").string());
        // The default recording. The tests rely on its lap 2 at 1:32.400, its lap 3 at 1:31.800
        // and its 4000 m lap.
        write_drive_file(DriveSpec{}, *drive_);

        // Two corners, both in the middle sector (1333 m to 2667 m). Lap 3
        // takes them deeper; its lap time is chosen so that both laps have
        // the same straight-line speed, which leaves S1 and S3 equal.
        DriveSpec middle;
        // Each entry is centre distance, depth and width in metres. Centres at 1800 m and 2200 m
        // with 30 m widths sit well inside the middle third of the 4000 m lap.
        const std::vector<CornerDip> dips = {{1800.0, 0.45, 30.0}, {2200.0, 0.35, 30.0}};
        middle.corners = dips;
        // Depth factor for the deeper lap. It also feeds the pace integral below, so the lap time
        // matches the deeper corners.
        const double scale = 1.6;
        const double lap2 = 90.0;
        // Lap time is length / top speed × integral. Keeping the top speed equal therefore needs
        // T3 / T2 = I(1.6) / I(1.0), so the extra time comes only from the deeper dips.
        middle.lap_times_s = {
            lap2, lap2 * pace_integral(dips, scale, 4000.0) / pace_integral(dips, 1.0, 4000.0)};
        // Only the third entry deepens the corners; all the others keep scale 1.0.
        middle.corner_scale = {1.0, 1.0, scale, 1.0};
        middle_ = new std::string((dir_->path() / "middle.ibt").string());
        write_drive_file(middle, *middle_);

        // This path is never written, so any run that names it meets a file that cannot be read.
        missing_ = new std::string((dir_->path() / "missing.ibt").string());
    }
    // dir_ goes last, after the paths that point into it.
    static void TearDownTestSuite() {
        delete drive_;
        delete middle_;
        delete missing_;
        delete dir_;
    }
    static std::string lap(const std::string& file, const std::string& number) {
        return file + ":" + number;
    }

    // Shared by all tests and set only in SetUpTestSuite; they stay null before it runs.
    static TempDir* dir_;
    static std::string* drive_;
    static std::string* middle_;
    static std::string* missing_;
};

TempDir* CompareExport::dir_ = nullptr;
std::string* CompareExport::drive_ = nullptr;
std::string* CompareExport::middle_ = nullptr;
std::string* CompareExport::missing_ = nullptr;

// A lap compared with itself, in English and Polish. Every difference must be exactly 0.0, not
// merely small.
TEST_F(CompareExport, LapAgainstItselfShowsDifferences) {
    for (bool polish : {false, true}) {
        // Tags each failure with the process language of that pass.
        SCOPED_TRACE(polish ? "pl" : "en");
        // k_polish switches the process language to Polish. Empty overrides leave the English
        // texts checked below.
        const RunOutput r = run_qel({"compare", "--json", lap(*drive_, "3"), lap(*drive_, "3")},
                                    polish ? k_polish : test::EnvOverrides{});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        // The size guard makes the two index checks below valid. Together they require exactly one
        // trailing newline.
        ASSERT_GE(r.out.size(), 2u);
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_NE(r.out[r.out.size() - 2], '\n');
        const json doc = json::parse(r.out);

        // Compared as dumped text so the step must be written as the float 2.0, not the integer 2.
        EXPECT_EQ(doc.at("step_m").dump(), "2.0");
        // 4000 m at a 2 m step: 2000 intervals, so 2001 points including both ends.
        EXPECT_EQ(doc.at("grid_points"), 2001);
        EXPECT_EQ(doc.at("track_num_turns"), 7);
        // The reference is echoed with its source path, the lap as an integer, and a null
        // occurrence when none was given.
        EXPECT_EQ(doc.at("reference"),
                  (json{{"source", *drive_}, {"lap", 3}, {"occurrence", nullptr}}));
        // A readout appears only when --at is given.
        EXPECT_FALSE(doc.contains("readout"));

        const json& laps = doc.at("laps");
        ASSERT_EQ(laps.size(), 2u);
        // Aliases follow argument order: the first lap is R, the rest are P1, P2 and so on.
        EXPECT_EQ(laps[0].at("alias"), "R");
        EXPECT_EQ(laps[1].at("alias"), "P1");
        EXPECT_TRUE(laps[0].at("is_reference").get<bool>());
        EXPECT_FALSE(laps[1].at("is_reference").get<bool>());
        // The reference carries no corner comparisons against itself.
        EXPECT_TRUE(laps[0].at("corner_comparisons").empty());
        for (const json& v : laps) {
            // Without --series the per-point grid and delta arrays are left out.
            EXPECT_FALSE(v.contains("grid"));
            EXPECT_FALSE(v.contains("delta_s"));
            EXPECT_EQ(v.at("delta_end_s"), 0.0);
            // The lap time is written as m:ss.mmm, so 91.8 s becomes 1:31.800.
            EXPECT_EQ(v.at("lap_time"), "1:31.800");
        }
        ASSERT_EQ(laps[1].at("sectors").size(), 3u);
        // The reference's sector deltas are null rather than 0.0, which keeps "not compared" apart
        // from "equal".
        for (const json& s : laps[0].at("sectors")) EXPECT_TRUE(s.at("delta_s").is_null());
        for (const json& s : laps[1].at("sectors")) EXPECT_EQ(s.at("delta_s"), 0.0);

        EXPECT_EQ(doc.at("corner_count"), doc.at("corners").size());
        ASSERT_EQ(laps[1].at("corner_comparisons").size(), doc.at("corners").size());
        ASSERT_GT(doc.at("corners").size(), 0u);
        for (const json& c : laps[1].at("corner_comparisons")) {
            EXPECT_EQ(c.at("time_delta_s"), 0.0);
            // The hint text follows the process language.
            EXPECT_EQ(c.at("hint"), polish ? "bez różnicy" : "no difference");
        }
        const json& theoretical = doc.at("theoretical");
        ASSERT_EQ(theoretical.at("sectors").size(), 3u);
        // All sector times are equal here, yet every sector is credited to R: a tie goes to the
        // reference.
        for (const json& s : theoretical.at("sectors")) EXPECT_EQ(s.at("source_alias"), "R");
        EXPECT_EQ(theoretical.at("total"), "1:31.800");
    }
}

// The two laps of the middle recording differ only in the depth of corners that lie inside S2.
TEST_F(CompareExport, SlowMiddleSectorNotFound) {
    const RunOutput r = run_qel({"compare", "--json", lap(*middle_, "2"), lap(*middle_, "3")});
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const json doc = json::parse(r.out);
    const json& sectors = doc.at("laps").at(1).at("sectors");
    ASSERT_EQ(sectors.size(), 3u);
    // S1 and S3 must agree within 10 ms, because the lap times were chosen for equal straight-line
    // speed.
    EXPECT_NEAR(sectors[0].at("delta_s").get<double>(), 0.0, 0.01);
    EXPECT_GT(sectors[1].at("delta_s").get<double>(), 0.3);
    EXPECT_NEAR(sectors[2].at("delta_s").get<double>(), 0.0, 0.01);
    // R has the faster S2, so the theoretical best takes it from R.
    EXPECT_EQ(doc.at("theoretical").at("sectors").at(1).at("source_alias"), "R");

    // Both corners lie in the middle sector, and both show the loss.
    const json& corners = doc.at("corners");
    ASSERT_EQ(corners.size(), 2u) << corners.dump();
    const json& comparisons = doc.at("laps").at(1).at("corner_comparisons");
    ASSERT_EQ(comparisons.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const double apex = corners[i].at("apex_m").get<double>();
        // The sector bounds are 1333.33 m and 2666.67 m. These limits, set just inside them,
        // require each apex to lie strictly within S2.
        EXPECT_GT(apex, 1333.4);
        EXPECT_LT(apex, 2666.6);
        EXPECT_GT(comparisons[i].at("time_delta_s").get<double>(), 0.02);
        // The deeper corner must cost at least 2 km/h of minimum speed.
        EXPECT_LT(comparisons[i].at("min_speed_delta_kmh").get<double>(), -2.0);
        EXPECT_NE(comparisons[i].at("hint").get<std::string>().find("min speed -"),
                  std::string::npos)
            << comparisons[i].dump();
    }

    // The same comparison as plain text, checked against the JSON values above.
    const RunOutput text = run_qel({"compare", lap(*middle_, "2"), lap(*middle_, "3")});
    ASSERT_EQ(text.exit_code, 0) << describe(text);
    // Returns the line that starts with the label and a space, without its newline, or an empty
    // string. The search starts from a newline, so the first line of output never matches.
    const auto row = [&](const std::string& label) {
        const auto at = text.out.find("\n" + label + " ");
        return at == std::string::npos
                   ? std::string()
                   : text.out.substr(at + 1, text.out.find('\n', at + 1) - at - 1);
    };
    const std::string s2 = row("S2");
    char expected[32];
    // The S2 row must show the JSON delta formatted to three decimals with a plus sign, such as
    // "(+0.412)".
    std::snprintf(expected, sizeof expected, "(+%.3f)", sectors[1].at("delta_s").get<double>());
    EXPECT_NE(s2.find(expected), std::string::npos) << text.out;
    // "(R)" names the lap that supplied the best S2.
    EXPECT_NE(s2.find("(R)"), std::string::npos) << s2;
    EXPECT_NE(text.out.find("\nP1 vs R:\n"), std::string::npos);
    // Text output, like JSON, ends in exactly one newline.
    EXPECT_EQ(text.out.back(), '\n');
    EXPECT_NE(text.out[text.out.size() - 2], '\n');
}

// --at values outside the lap: -50 is reported at 0.0 m, 99999 at 4000.0 m, and 1000 is kept as
// given.
TEST_F(CompareExport, SeriesAndReadoutNotClamped) {
    struct Case {
        const char* at;
        double distance;
    };
    for (const Case& c : {Case{"-50", 0.0}, Case{"99999", 4000.0}, Case{"1000", 1000.0}}) {
        SCOPED_TRACE(c.at);
        // Three laps: lap 2 is R, lap 3 is P1, lap 4 is P2. --series adds the grid and delta
        // arrays.
        const RunOutput r = run_qel({"compare", "--json", "--series", "--at", c.at,
                                     lap(*drive_, "2"), lap(*drive_, "3"), lap(*drive_, "4")});
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        const json doc = json::parse(r.out);
        const json& readout = doc.at("readout");
        // The readout distance must match exactly, both for the whole readout and for each row.
        EXPECT_EQ(readout.at("distance_m"), c.distance);
        ASSERT_EQ(readout.at("laps").size(), 3u);
        const char* aliases[] = {"R", "P1", "P2"};
        for (std::size_t i = 0; i < 3; ++i) {
            const json& row = readout.at("laps")[i];
            EXPECT_EQ(row.at("alias"), aliases[i]);
            EXPECT_EQ(row.at("distance_m"), c.distance);
            // Exact equality, so km/h must be derived as m/s × 3.6 with nothing else applied.
            EXPECT_EQ(row.at("speed_kmh"), row.at("speed_ms").get<double>() * 3.6);
        }
        EXPECT_EQ(readout.at("laps")[0].at("delta_s"), 0.0);
        for (const json& v : doc.at("laps")) {
            ASSERT_TRUE(v.contains("grid"));
            // Each lap's grid and its delta series have the same 2001 points as the 2 m grid.
            EXPECT_EQ(v.at("grid").at("distance_m").size(), 2001u);
            EXPECT_EQ(v.at("delta_s").size(), 2001u);
            // The last delta point is the delta at the line.
            EXPECT_EQ(v.at("delta_s").back(), v.at("delta_end_s"));
        }
        // The reference's delta is zero at every point.
        for (const json& d : doc.at("laps")[0].at("delta_s")) EXPECT_EQ(d, 0.0);
    }
    // 1:31.800 against 1:32.400 at the line.
    const RunOutput text =
        run_qel({"compare", "--series", "--at", "99999", lap(*drive_, "2"), lap(*drive_, "3")});
    ASSERT_EQ(text.exit_code, 0) << describe(text);
    // The readout section follows a blank line and shows the distance with one decimal.
    EXPECT_NE(text.out.find("\n\nReadout at 4000.0 m:\n"), std::string::npos) << text.out;
    // The P1 row holds its delta and its time at the line: 91.800 - 92.400 = -0.600. The column
    // spacing is part of the check.
    EXPECT_NE(text.out.find("\nP1   -0.600  91.800"), std::string::npos) << text.out;
    // --series adds no JSON grid to text output.
    EXPECT_EQ(text.out.find("\"grid\""), std::string::npos);
}

// Each case holds two or more faults and checks which one is reported, in both languages.
TEST_F(CompareExport, ErrorsInWrongOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string en, pl;
    };
    const std::string d2 = lap(*drive_, "2");
    // Five readable laps fail only after every file has been read; 4 counts the laps besides the
    // reference. A malformed third argument wins over an unreadable first file, so references are
    // parsed before any file is opened. The step error is tied to the reference lap.
    const std::vector<Case> cases = {
        {"five laps, after every file was read",
         {d2, d2, d2, d2, d2},
         "error: too many laps to compare: 4, at most 3 besides the reference\n",
         "błąd: za dużo okrążeń do porównania: 4, najwyżej 3 oprócz referencji\n"},
        {"malformed third argument before any file",
         {lap(*missing_, "1"), d2, "no-colon"},
         "error: invalid lap reference \"no-colon\": expected <file>:<number> or "
         "<file>:<number>#<occurrence>\n",
         "błąd: nieprawidłowy zapis okrążenia „no-colon”: oczekiwano <plik>:<numer> albo "
         "<plik>:<numer>#<wystąpienie>\n"},
        {"grid step of the reference",
         {"--step", "0", d2, d2},
         "error: lap " + d2 + ": the grid step must be a positive number, got 0\n",
         "błąd: okrążenie " + d2 + ": krok siatki musi być dodatnią liczbą, podano 0\n"},
    };
    for (const Case& c : cases) {
        for (bool polish : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (polish ? " pl" : " en"));
            std::vector<std::string> args{"compare"};
            // Prepends the subcommand to the case arguments.
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunOutput r = run_qel(args, polish ? k_polish : test::EnvOverrides{});
            EXPECT_EQ(r.exit_code, 1) << describe(r);
            // A failing run writes nothing to standard output.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, polish ? c.pl : c.en);
        }
    }

    // Files are read before the number of laps is checked.
    const RunOutput late_missing = run_qel({"compare", d2, d2, d2, d2, lap(*missing_, "2")});
    EXPECT_EQ(late_missing.exit_code, 1);
    // rfind with position 0 is a prefix test; the read error's reason that follows is not pinned.
    // The read error comes ahead of the too-many-laps error.
    EXPECT_EQ(late_missing.err.rfind("error: cannot read file " + *missing_ + ": ", 0), 0u)
        << late_missing.err;

    // A lap that is not in its recording.
    const RunOutput no_lap = run_qel({"compare", d2, lap(*drive_, "9")});
    EXPECT_EQ(no_lap.exit_code, 1);
    // Only the prefix is pinned; the list of available laps is not.
    EXPECT_EQ(no_lap.err.rfind("error: " + *drive_ + " has no lap 9; available: ", 0), 0u)
        << no_lap.err;
}

// The CSV export is rebuilt row by row from the JSON export of the same lap.
TEST_F(CompareExport, CsvDisagreesWithJson) {
    const RunOutput csv = run_qel({"export", "--csv", lap(*drive_, "3")});
    ASSERT_EQ(csv.exit_code, 0) << describe(csv);
    EXPECT_EQ(csv.err, "");
    const RunOutput js = run_qel({"export", "--json", lap(*drive_, "3")});
    ASSERT_EQ(js.exit_code, 0) << describe(js);
    ASSERT_EQ(js.out.back(), '\n');
    EXPECT_NE(js.out[js.out.size() - 2], '\n');
    const json grid = json::parse(js.out);
    EXPECT_EQ(grid.at("step_m").dump(), "2.0");

    std::vector<std::string> lines;
    // Splits the output on newlines and demands that the last line is terminated too.
    for (std::size_t at = 0; at < csv.out.size();) {
        const std::size_t end = csv.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "unterminated last line";
        lines.push_back(csv.out.substr(at, end - at));
        at = end + 1;
    }
    // One header line plus the 2001 grid points.
    ASSERT_EQ(lines.size(), 2002u);
    EXPECT_EQ(
        lines[0],
        "dystans_m,czas_s,predkosc_kmh,gaz_proc,hamulec_proc,bieg,obroty,kierownica_st,x_m,y_m");
    // First, second, one inner and last point.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{777}, std::size_t{2000}}) {
        char expected[512];
        // Per-column precision and units: speed m/s × 3.6 to km/h, throttle and brake fractions ×
        // 100 to percent, steering radians × 180/π to degrees, gear as an integer, rpm with no
        // decimals.
        std::snprintf(
            expected, sizeof expected, "%.3f,%.4f,%.2f,%.1f,%.1f,%d,%.0f,%.2f,%.2f,%.2f",
            grid["distance_m"][i].get<double>(), grid["time_s"][i].get<double>(),
            grid["speed_ms"][i].get<double>() * 3.6, grid["throttle"][i].get<double>() * 100.0,
            grid["brake"][i].get<double>() * 100.0, grid["gear"][i].get<int>(),
            grid["rpm"][i].get<double>(), grid["steering_rad"][i].get<double>() * 57.29577951308232,
            grid["x_m"][i].get<double>(), grid["y_m"][i].get<double>());
        EXPECT_EQ(lines[i + 1], expected) << "point " << i;
    }
    // The first row is at 0 m and 0 s.
    EXPECT_EQ(lines[1].rfind("0.000,0.0000,", 0), 0u) << lines[1];
    // The last row is at 4000 m and 91.8 s, lap 3's time.
    EXPECT_EQ(lines[2001].rfind("4000.000,91.8000,", 0), 0u) << lines[2001];

    // The header is the same in Polish.
    const RunOutput pl = run_qel({"export", "--csv", lap(*drive_, "3")}, k_polish);
    // The output must be byte-identical, not only in its header.
    EXPECT_EQ(pl.out, csv.out);
}

// The output format is checked before the reference is parsed or the file read; a bad step is
// reported against the lap.
TEST_F(CompareExport, ExportErrorsInWrongOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string en, pl;
    };
    // The first case names an unreadable file and the second an unparseable reference, yet both
    // report the format error.
    const std::vector<Case> cases = {
        {"neither format, file not read",
         {lap(*missing_, "3")},
         "error: choose exactly one output format: --csv or --json\n",
         "błąd: wybierz dokładnie jeden format wyjścia: --csv albo --json\n"},
        {"both formats, reference not parsed",
         {"--csv", "--json", "nonsense"},
         "error: choose exactly one output format: --csv or --json\n",
         "błąd: wybierz dokładnie jeden format wyjścia: --csv albo --json\n"},
        {"step 0",
         {"--csv", "--step", "0", lap(*drive_, "3")},
         "error: lap " + lap(*drive_, "3") + ": the grid step must be a positive number, got 0\n",
         "błąd: okrążenie " + lap(*drive_, "3") +
             ": krok siatki musi być dodatnią liczbą, podano 0\n"},
    };
    for (const Case& c : cases) {
        for (bool polish : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (polish ? " pl" : " en"));
            std::vector<std::string> args{"export"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunOutput r = run_qel(args, polish ? k_polish : test::EnvOverrides{});
            EXPECT_EQ(r.exit_code, 1) << describe(r);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, polish ? c.pl : c.en);
        }
    }

    // An out lap named with its occurrence: the reference is echoed whole.
    const RunOutput out_lap = run_qel({"export", "--json", lap(*drive_, "1#1")});
    // Fails with nothing on standard output. The message repeats "file:1#1" exactly as typed and
    // says the lap is an out lap.
    EXPECT_EQ(out_lap.exit_code, 1);
    EXPECT_EQ(out_lap.out, "");
    EXPECT_EQ(out_lap.err.rfind("error: lap " + lap(*drive_, "1#1") + ": ", 0), 0u) << out_lap.err;
    EXPECT_NE(out_lap.err.find("out lap"), std::string::npos) << out_lap.err;
}

// At a 0.5 step the 4000 m lap gives 8001 points. The reader takes only the first line and goes
// away, yet the export exits 0 with an empty standard error.
TEST_F(CompareExport, CsvIntoClosedPipeFails) {
    // 8001 lines, far more than a pipe holds: the reader is gone long
    // before the export ends.
    const RunOutput r = test::run_reading_first_line(
        QEL_BINARY, {"export", "--csv", "--step", "0.5", lap(*drive_, "3")});
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.out,
              "dystans_m,czas_s,predkosc_kmh,gaz_proc,hamulec_proc,bieg,obroty,kierownica_st,x_m,"
              "y_m\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace qel
