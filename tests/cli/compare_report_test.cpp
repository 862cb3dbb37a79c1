// The compare text report from a hand-built report: the whole layout in
// English, the Polish labels, the variants without corners, without a
// readout and with only the reference, and the signed cells.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/compare_report.h"

namespace qel {
namespace {

// Quiet NaN marks a cell with no value; the expected text renders such cells as an em dash.
const double k_nan = std::numeric_limits<double>::quiet_NaN();

// Builds one report with a reference lap R and one compared lap P1, one corner and a readout at
// the finish distance; each test below starts from it and changes only what it checks.
CompareReport sample_report() {
    CompareReport r;
    r.track.name = "lagunaseca";
    r.track.config_name = "Full Course";
    r.track.length_m = 3602.0;
    r.car.screen_name = "MX-5";
    r.step_m = 2.0;
    r.grid_points = 1802;
    // A reference without its third field is printed as "a.ibt:3", while P1's third field 2 adds
    // "#2", as in "b.ibt:4#2".
    r.reference = LapRef{"a.ibt", 3, std::nullopt};

    CompareLapView ref;
    ref.alias = "R";
    ref.lap_ref = r.reference;
    ref.is_reference = true;
    ref.lap_time_s = 92.4;
    ref.lap_time = "1:32.400";
    // The two sectors split the 3602 m lap at 1801 m; the reference sectors carry no difference,
    // so no parenthesis follows R's times.
    ref.sectors = {{0, "S1", 0.0, 1801.0, 46.1, "0:46.100", std::nullopt},
                   {1, "S2", 1801.0, 3602.0, 46.3, "0:46.300", std::nullopt}};
    ref.sectors_total_s = 92.4;
    ref.corner_stats = {{1, 5.0, 20.0, 1500.0, std::nullopt, 72.0}};

    CompareLapView p1;
    p1.alias = "P1";
    p1.lap_ref = LapRef{"b.ibt", 4, 2u};
    // 92.3996 s and 92.4 s both format as "1:32.400", and the -0.0004 s difference prints as
    // "+0.000" because it rounds to zero.
    p1.lap_time_s = 92.3996;
    p1.lap_time = "1:32.400";
    p1.delta_end_s = -0.0004;
    p1.sectors = {{0, "S1", 0.0, 1801.0, 46.0, "0:46.000", -0.1},
                  {1, "S2", 1801.0, 3602.0, k_nan, "\u2014", k_nan}};
    p1.sectors_total_s = 92.3996;
    p1.sectors_total_delta_s = -0.0004;
    // The minimum speed 71.964 is shown as "72.0" in the "min P1 km/h" column.
    p1.corner_stats = {{1, 5.1, 19.99, 1496.6, 1700.0, 71.964}};
    // The signed cells round by column: loss 0.1 gives "+0.100", -0.01 at one decimal gives
    // "+0.0", -3.4 at no decimals gives "-3", and the empty throttle difference gives a dash.
    p1.corner_comparisons = {{1, 0.1, -0.01, -3.4, std::nullopt, "loss 0.10 s", -0.036}};
    r.laps = {ref, p1};

    // Apex, start and end distances are printed without decimals: 1550, 1200, 1900.
    r.corners = {{1, 1550.0, 1200.0, 1900.0}};
    r.corner_count = 1;
    // With only S1 in the theoretical lap, its 46.0 s total is printed alone in the total row,
    // with no lap name after it.
    r.theoretical.sectors = {{0, "S1", 46.0, "0:46.000", p1.lap_ref, "P1"}};
    r.theoretical.total_s = 46.0;
    r.theoretical.total = "0:46.000";

    ReadoutView readout;
    readout.distance_m = 3602.0;
    ReadoutLapView a;
    a.alias = "R";
    a.lap_ref = r.reference;
    a.is_reference = true;
    a.time_s = 92.4;
    a.speed_kmh = 150.04;
    a.throttle_pct = 100.0;
    a.gear = 4;
    a.rpm = 6500.4;
    a.steering_deg = -0.04;
    a.x_m = 1.25;
    a.y_m = -3.0;
    // P1's readout copies R's, so only alias, delta, gear -1 and the NaN speed differ between the
    // two rows.
    ReadoutLapView b = a;
    b.alias = "P1";
    b.lap_ref = p1.lap_ref;
    b.is_reference = false;
    b.delta_s = -0.0004;
    b.gear = -1;
    b.speed_kmh = k_nan;
    readout.laps = {a, b};
    r.readout = readout;
    return r;
}

TEST(CompareText, LayoutSectionsOrCells) {
    const std::string expected =
        "Track: lagunaseca (Full Course), 3602.0 m\n"
        "Car: MX-5\n"
        "Grid: every 2.0 m, 1802 points\n"
        "\n"
        "Laps:\n"
        "        time  at finish  lap\n"
        "R   1:32.400  reference  a.ibt:3\n"
        "P1  1:32.400     +0.000  b.ibt:4#2\n"
        "\n"
        "Sectors (time; difference to R in parentheses):\n"
        "sector  from m    to m         R                 P1    theoretical\n"
        "S1         0.0  1801.0  0:46.100  0:46.000 (-0.100)  0:46.000 (P1)\n"
        "S2      1801.0  3602.0  0:46.300              \u2014 (\u2014)              \u2014\n"
        "total      0.0  3602.0  1:32.400  1:32.400 (+0.000)       0:46.000\n"
        "\n"
        "Corners: 1 detected on R\n"
        "no.  apex m  from m  to m  min R km/h  braking R m  full throttle R m\n"
        "  1    1550    1200  1900        72.0         1500                  \u2014\n"
        "\n"
        "P1 vs R:\n"
        "no.  loss s  min P1 km/h  \u0394 min km/h  \u0394 braking m  \u0394 throttle m  hint\n"
        "  1  +0.100         72.0        +0.0           -3             \u2014  loss 0.10 s\n"
        "\n"
        "Readout at 3602.0 m:\n"
        "    delta s  time s   km/h  throttle %  brake %  gear   rpm  steering \u00b0  x m   y m\n"
        "R    +0.000  92.400  150.0         100        0     4  6500         0.0  1.2  -3.0\n"
        "P1   +0.000  92.400      \u2014         100        0    -1  6500         0.0  1.2  -3.0\n";
    EXPECT_EQ(format_compare_text_in(Language::En, sample_report()), expected);
}

// The display name replaces the track name, the car path is added in parentheses, and the YAML
// turn count shows both in the track line and in the corners heading, in each language.
TEST(CompareText, PolishLabelsOrNumbersChanged) {
    CompareReport r = sample_report();
    r.track_num_turns = 11;
    r.track.display_name = "Laguna Seca";
    r.car.path = "mx5 mx52016";
    const std::string pl = format_compare_text_in(Language::Pl, r);
    const std::string en = format_compare_text_in(Language::En, r);
    for (const char* line : {"Tor: Laguna Seca (Full Course), 3602.0 m, 11 zakrętów wg YAML\n",
                             "Auto: MX-5 (mx5 mx52016)\n", "Siatka: co 2.0 m, 1802 punktów\n",
                             "\nOkrążenia:\n", "\nSektory (czas; w nawiasie różnica do R):\n",
                             "\nZakręty: 1 wykrytych na R (YAML: 11)\n", "\nP1 kontra R:\n",
                             "\nOdczyt przy 3602.0 m:\n", "S1         0.0  1801.0"}) {
        // On failure the whole Polish text is streamed, so the wrong line can be seen.
        EXPECT_NE(pl.find(line), std::string::npos) << line << "\n" << pl;
    }
    for (const char* line :
         {"Track: Laguna Seca (Full Course), 3602.0 m, 11 turns according to the YAML\n",
          "\nCorners: 1 detected on R (YAML: 11)\n"}) {
        EXPECT_NE(en.find(line), std::string::npos) << line << "\n" << en;
    }
    // Numbers, aliases and references are the same in both languages.
    EXPECT_NE(pl.find("0:46.000 (-0.100)  0:46.000 (P1)"), std::string::npos) << pl;
    EXPECT_NE(pl.find("b.ibt:4#2"), std::string::npos);
}

// Without corners and readout, the corners heading plus the "No corners" sentence must end the
// text, and no "P1 vs R" table is printed.
TEST(CompareText, NoCornersStillPrintsTables) {
    CompareReport r = sample_report();
    r.corners.clear();
    r.corner_count = 0;
    r.readout.reset();
    const std::string text = format_compare_text_in(Language::En, r);
    const std::string tail =
        "\nCorners: 0 detected on R\nNo corners: the reference speed has no clear minima.\n";
    // Guards the subtraction below, which would wrap around in size_t and make substr throw on a
    // short text.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("vs R:"), std::string::npos);
}

// With only the reference lap the tables shrink to R's columns (the laps table uses two spaces
// after "R"), the theoretical sectors all name R, and the text ends in exactly one line feed.
TEST(CompareText, ReferenceAloneOrTrailingBlankLine) {
    CompareReport r = sample_report();
    r.laps.resize(1);
    r.theoretical.sectors = {{0, "S1", 46.1, "0:46.100", r.reference, "R"},
                             {1, "S2", 46.3, "0:46.300", r.reference, "R"}};
    r.theoretical.total_s = 92.4;
    r.theoretical.total = "1:32.400";
    r.readout.reset();
    const std::string text = format_compare_text_in(Language::En, r);
    EXPECT_NE(text.find("\nR  1:32.400  reference  a.ibt:3\n\n"
                        "Sectors (time; difference to R in parentheses):\n"
                        "sector  from m    to m         R   theoretical\n"
                        "S1         0.0  1801.0  0:46.100  0:46.100 (R)\n"
                        "S2      1801.0  3602.0  0:46.300  0:46.300 (R)\n"
                        "total      0.0  3602.0  1:32.400      1:32.400\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("vs R:"), std::string::npos);
    // Needed before indexing the second-to-last character.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text[text.size() - 2], '\n');
}

// The sign comes from the rounded value: -0.04 at one decimal becomes "+0.0", so zero always gets
// a plus and a minus appears only when the rounded value is below zero, as in -3.6 at no decimals
// giving "-4". NaN and both infinities give an em dash.
TEST(SignedFixed, PlusSignRule) {
    struct Case {
        double value;
        unsigned decimals;
        const char* text;
    };
    for (const Case& c :
         std::vector<Case>{{-0.04, 1, "+0.0"},
                           {0.0, 1, "+0.0"},
                           {2.46, 1, "+2.5"},
                           {-3.4, 0, "-3"},
                           {-3.6, 0, "-4"},
                           {k_nan, 1, "\u2014"},
                           {-std::numeric_limits<double>::infinity(), 0, "\u2014"}}) {
        EXPECT_EQ(signed_fixed(c.value, c.decimals), c.text) << c.value;
    }
}

}  // namespace
}  // namespace qel
