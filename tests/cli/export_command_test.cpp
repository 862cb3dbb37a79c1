// The export forms of a grid lap: CSV lines (decimals, signs, empty fields),
// the buffered CSV stream and its stop on the first failed write, the JSON
// object, and the grid error text.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/export_command.h"

namespace qel {
namespace {

// Non-finite values become empty CSV fields and null in JSON.
const double k_nan = std::numeric_limits<double>::quiet_NaN();
const double k_inf = std::numeric_limits<double>::infinity();

// A grid of `points` points 2 m apart with plain values.
GridLap plain_grid(std::size_t points) {
    GridLap g;
    g.step_m = 2.0;
    for (std::size_t i = 0; i < points; ++i) {
        g.distance_m.push_back(2.0 * static_cast<double>(i));
        g.time_s.push_back(0.05 * static_cast<double>(i));
        // In the plain row 40 m/s shows as 144.00 km/h, throttle 1.0 as 100.0 %, 0.1 rad as 5.73°
        // and rpm 6000.4 as 6000.
        g.speed_ms.push_back(40.0);
        g.throttle.push_back(1.0);
        g.brake.push_back(0.0);
        g.steering_rad.push_back(0.1);
        g.gear.push_back(4);
        g.rpm.push_back(6000.4);
        g.x_m.push_back(1.0);
        g.y_m.push_back(-1.0);
    }
    return g;
}

// Each case starts from a one-point grid, changes a few fields and compares the single row that
// grid_csv_row builds for index 0.
TEST(GridCsv, WrongDecimalsSignOrEmptyField) {
    struct Case {
        const char* what;
        void (*change)(GridLap&);
        const char* line;
    };
    const std::vector<Case> cases = {
        {"plain", [](GridLap&) {}, "0.000,0.0000,144.00,100.0,0.0,4,6000,5.73,1.00,-1.00\n"},
        {"small negatives keep their sign",
         [](GridLap& g) {
             g.steering_rad[0] = -1e-5;  // -0.00057 deg
             g.x_m[0] = -0.004;
             // Unlike the compare report's signed cells, a CSV value that rounds to zero keeps its
             // minus: rpm -0.3 gives "-0" and x -0.004 gives "-0.00".
             g.rpm[0] = -0.3;
         },
         "0.000,0.0000,144.00,100.0,0.0,4,-0,-0.00,-0.00,-1.00\n"},
        {"not finite is empty",
         [](GridLap& g) {
             g.speed_ms[0] = k_nan;
             g.y_m[0] = -k_inf;
             // Every non-finite field, whether NaN or plus or minus infinity, is left empty, and
             // the line keeps all ten fields.
             g.time_s[0] = k_inf;
         },
         "0.000,,,100.0,0.0,4,6000,5.73,1.00,\n"},
        {"reverse gear", [](GridLap& g) { g.gear[0] = -1; },
         "0.000,0.0000,144.00,100.0,0.0,-1,6000,5.73,1.00,-1.00\n"},
        {"rounding of the scaled values",
         [](GridLap& g) {
             // Decimals per column: distance 3 (1234.568), time 4 (12.3457), throttle and brake as
             // percent with 1 (0.1234 gives 12.3, 0.9999 gives 100.0).
             g.distance_m[0] = 1234.56789;
             g.time_s[0] = 12.345678;
             g.throttle[0] = 0.1234;
             g.brake[0] = 0.9999;
         },
         "1234.568,12.3457,144.00,12.3,100.0,4,6000,5.73,1.00,-1.00\n"},
    };
    for (const Case& c : cases) {
        GridLap g = plain_grid(1);
        c.change(g);
        EXPECT_EQ(grid_csv_row(g, 0), c.line) << c.what;
    }
}

TEST(GridCsv, StreamLosesOrReordersLinesOrOverflowsBuffer) {
    // The sink records each chunk's size and appends its bytes, so lost, repeated or reordered
    // bytes show up in the full comparison below.
    const GridLap g = plain_grid(3000);  // about 170 kB of text
    std::string all;
    std::vector<std::size_t> chunks;
    const CsvSink sink = [&](std::string_view bytes) -> Result<void, OsError> {
        chunks.push_back(bytes.size());
        all += bytes;
        return Ok{};
    };
    ASSERT_TRUE(write_grid_csv(g, sink).ok());

    std::string expected(k_grid_csv_header);
    for (std::size_t i = 0; i < 3000; ++i) expected += grid_csv_row(g, i);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(all.substr(0, all.find('\n') + 1),
              "dystans_m,czas_s,predkosc_kmh,gaz_proc,hamulec_proc,bieg,obroty,kierownica_st,x_m,"
              "y_m\n");
    // More than ten calls shows the output is written in pieces, and each piece must fit in
    // k_csv_buffer_len.
    ASSERT_GT(chunks.size(), 10u);
    for (std::size_t n : chunks) EXPECT_LE(n, k_csv_buffer_len);
}

TEST(GridCsv, WritesOnAfterFailure) {
    const GridLap g = plain_grid(3000);
    int calls = 0;
    // The sink fails on every call; write_grid_csv must return that first error and never call the
    // sink again, so calls stays at 1.
    const CsvSink sink = [&](std::string_view) -> Result<void, OsError> {
        ++calls;
        return Err{OsError::of_kind(OsErrorKind::BrokenPipe)};
    };
    auto written = write_grid_csv(g, sink);
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().broken_pipe());
    EXPECT_EQ(calls, 1);
}

// A grid with no points still writes the header line and nothing else.
TEST(GridCsv, EmptyGridStillHasHeader) {
    std::string all;
    const CsvSink sink = [&](std::string_view bytes) -> Result<void, OsError> {
        all += bytes;
        return Ok{};
    };
    ASSERT_TRUE(write_grid_csv(GridLap{}, sink).ok());
    EXPECT_EQ(all, k_grid_csv_header);
}

TEST(GridJson, WrongKeyOrderOrNonFiniteNumber) {
    GridLap g = plain_grid(2);
    g.speed_ms[1] = k_nan;
    g.gear[1] = -1;
    std::string out;
    JsonWriter w(out);
    serialize_grid_lap(g, w);

    // ordered_json keeps the key order as written, so the exact order of the eleven keys is
    // checked.
    const auto doc = nlohmann::ordered_json::parse(out);
    std::vector<std::string> keys;
    for (const auto& item : doc.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"step_m", "distance_m", "time_s", "speed_ms", "throttle",
                                        "brake", "steering_rad", "gear", "rpm", "x_m", "y_m"}));
    // A NaN speed becomes null while the array keeps its length; reverse gear stays the integer
    // -1, and step_m keeps its decimal point as "2.0".
    EXPECT_TRUE(doc["speed_ms"][1].is_null());
    EXPECT_EQ(doc["gear"][1], -1);
    EXPECT_EQ(doc["step_m"].dump(), "2.0");
    // Pretty: one array element per line.
    EXPECT_NE(out.find("\"distance_m\": [\n    0.0,\n    2.0\n  ]"), std::string::npos) << out;

    // A NaN step turns into null even when the grid has no points.
    GridLap bad_step = plain_grid(0);
    bad_step.step_m = k_nan;
    std::string out2;
    JsonWriter w2(out2);
    serialize_grid_lap(bad_step, w2);
    EXPECT_TRUE(nlohmann::json::parse(out2)["step_m"].is_null());
}

// The message is "lap"/"okrążenie", the reference with "#2" for the third field, then the grid
// error's own text in the same language.
TEST(LapGridErrorText, MissingReferenceOrOccurrence) {
    const LapRef ref{"x.ibt", 3, 2u};
    const GridError error{GridError::InvalidStep{0.0}};
    const std::string en = lap_grid_error_text_in(Language::En, ref, error);
    const std::string pl = lap_grid_error_text_in(Language::Pl, ref, error);
    EXPECT_EQ(en, "lap x.ibt:3#2: " + error.text_in(Language::En));
    EXPECT_EQ(pl, "okrążenie x.ibt:3#2: " + error.text_in(Language::Pl));
}

}  // namespace
}  // namespace qel
