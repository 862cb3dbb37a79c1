// The laps report built in memory: display rows (official-time rule), the
// text sections in both languages and the JSON document.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/laps_command.h"

namespace qel {
namespace {

// Quiet NaN used as the start time, the official lap time and the track length, so rows, text and
// JSON can be checked on values that are not numbers.
const double k_nan = std::numeric_limits<double>::quiet_NaN();

// Builds a Full lap over samples 100 to 5600 and session times 10.0 to 102.5, so any row made from
// it has a duration of 102.5 - 10.0 = 92.5, whatever its two lap times are.
LapRecord full_lap(std::int32_t number, std::optional<double> interpolated,
                   std::optional<double> last) {
    LapRecord lap;
    lap.number = number;
    lap.kind = LapKind::Full;
    lap.first_sample = 100;
    lap.last_sample = 5600;
    lap.start_time_s = 10.0;
    lap.end_time_s = 102.5;
    lap.interpolated_time_s = interpolated;
    lap.last_lap_time_s = last;
    return lap;
}

// The official lap time is kept only when both times exist and differ by less than 0.05 s. At
// exactly 0.05 apart it is dropped, and the display falls back to the interpolated time. An
// official time alone is never shown. A difference is reported whenever both values are present,
// even when the official one is NaN.
TEST(LapsRow, OfficialTimeRule) {
    struct Case {
        const char* what;
        std::optional<double> interpolated, last;
        std::optional<double> official, display;
        bool has_difference;
    };
    // Fields are: label, interpolated, last, expected official, expected display, difference
    // expected. For example, "agree" has 92.4 and 92.43, which are 0.03 apart, so 92.43 becomes
    // both the official and the displayed time.
    const std::vector<Case> cases = {
        {"agree", 92.4, 92.43, 92.43, 92.43, true},
        // 0.1 - 0.05 is exactly the double 0.05 (near 92 no difference is).
        {"exactly 0.05 apart", 0.05, 0.1, std::nullopt, 0.05, true},
        {"too far apart", 92.0, 93.0, std::nullopt, 92.0, true},
        {"official only", std::nullopt, 92.0, std::nullopt, std::nullopt, false},
        {"interpolated only", 92.0, std::nullopt, std::nullopt, 92.0, false},
        {"official NaN", 92.0, k_nan, std::nullopt, 92.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses lap number 3 and English labels; only the two lap times vary.
        const LapsRow row = make_laps_row_in(Language::En, full_lap(3, c.interpolated, c.last));
        EXPECT_EQ(row.official_time_s, c.official);
        EXPECT_EQ(row.display_time_s, c.display);
        // The formatted display text exists exactly when the numeric display time does.
        EXPECT_EQ(row.display_time.has_value(), c.display.has_value());
        EXPECT_EQ(row.difference_s.has_value(), c.has_difference);
        EXPECT_EQ(row.duration_s, 92.5);
    }
    // The exact-0.05 case keeps its difference.
    const LapsRow edge = make_laps_row_in(Language::En, full_lap(3, 0.05, 0.1));
    // The difference is interpolated minus official: 0.05 - 0.1 = -0.05, kept even though the
    // official time itself was rejected.
    EXPECT_EQ(*edge.difference_s, -0.05);
}

// The same lap is reused with only its kind changed, and each kind is checked against its English
// and Polish label.
TEST(LapsRow, KindLabelsInBothLanguages) {
    LapRecord lap = full_lap(1, 90.0, std::nullopt);
    const std::vector<std::pair<LapKind, std::pair<const char*, const char*>>> kinds = {
        {LapKind::Full, {"full", "pełne"}},
        {LapKind::OutLap, {"out lap", "wyjazdowe"}},
        {LapKind::Incomplete, {"incomplete", "niedokończone"}},
    };
    for (const auto& [kind, words] : kinds) {
        lap.kind = kind;
        EXPECT_EQ(make_laps_row_in(Language::En, lap).kind_label, words.first);
        EXPECT_EQ(make_laps_row_in(Language::Pl, lap).kind_label, words.second);
    }
}

// The two rows share lap number 7. The second is told apart by occurrence 2, is Incomplete, has no
// interpolated time and so has no display time. The first agrees within 0.01 s, so it takes the
// official 92.01.
LapsFileReport sample_report() {
    LapsFileReport r;
    r.file = "a.ibt";
    r.record_count = 6000;
    r.car.screen_name = "Mazda MX-5";
    r.car.path = "mx5";
    r.track.name = "spa";
    r.track.config_name = "Endurance";
    r.track.length_m = 7004.0;
    r.driver_name = "Jan";
    r.missing_channels = {"Lat", "Lon"};
    r.yaml_warning = "the text was odd";
    LapRecord a = full_lap(7, 92.0, 92.01);
    LapRecord b = full_lap(7, std::nullopt, 93.0);
    b.occurrence = 2;
    b.kind = LapKind::Incomplete;
    // A NaN start also makes the derived duration non-finite, which the JSON test expects as null.
    b.start_time_s = k_nan;
    r.laps = {make_laps_row_in(Language::En, a), make_laps_row_in(Language::En, b)};
    return r;
}

// The section starts with a fixed sequence of header lines and a blank line, then the lap table.
// The track length is printed with one decimal, and the YAML and missing-channel lines come from
// the report's warning and channel list.
TEST(LapsText, SectionLinesAndTable) {
    const std::vector<LapsFileEntry> entries = {sample_report()};
    const std::string text = laps_text_in(Language::En, entries);
    const std::string head =
        "File: a.ibt\n"
        "Car: Mazda MX-5 (mx5)\n"
        "Track: spa (Endurance), 7004.0 m\n"
        "Records: 6000\n"
        "YAML: fallback read (the text was odd)\n"
        "Missing channels: Lat, Lon\n"
        "\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    const std::string table = text.substr(head.size());
    // Header, then one line per lap; a repeated number is told apart.
    EXPECT_EQ(table.find("no.  type"), 0u) << table;
    EXPECT_NE(table.find("\n7#1  full"), std::string::npos) << table;
    EXPECT_NE(table.find("\n7#2  incomplete"), std::string::npos) << table;
    // The NaN start shows as a dash in the session-time cell.
    EXPECT_NE(table.find("\u2014\u2013102.500\n"), std::string::npos) << table;
    // The sample range is printed as first and last sample joined by an en dash.
    EXPECT_NE(table.find("100\u20135600"), std::string::npos) << table;
    EXPECT_EQ(text.back(), '\n');
}

// A failure entry contributes only its file line and a blank line. The empty report shows an empty
// car, the track's display name without a config, an em dash for the NaN length, zero records and
// a no-laps line.
TEST(LapsText, PolishSectionsFailuresAndNoLaps) {
    LapsFileReport empty;
    empty.file = "c.ibt";
    empty.track.display_name = "Spa";
    empty.track.length_m = k_nan;
    const std::vector<LapsFileEntry> entries = {LapsFileFailure{"b.ibt", "zło"}, empty};
    EXPECT_EQ(laps_text_in(Language::Pl, entries),
              "Plik: b.ibt\n"
              "\n"
              "Plik: c.ibt\n"
              "Auto: \n"
              "Tor: Spa, \u2014 m\n"
              "Rekordy: 0\n"
              "\n"
              "Brak okrążeń.\n");
    // The failure message is appended whole after the file name, including any colon inside it.
    EXPECT_EQ(laps_failure_line_in(Language::Pl, LapsFileFailure{"b.ibt", "zło: x"}),
              "błąd: plik b.ibt: zło: x\n");
    EXPECT_EQ(laps_failure_line_in(Language::En, LapsFileFailure{"b.ibt", "bad"}),
              "error: file b.ibt: bad\n");
    // The count summaries carry no trailing newline, unlike the failure lines.
    EXPECT_EQ(laps_failed_text_in(Language::En, 1, 3), "failed to process 1 of 3 files");
    EXPECT_EQ(laps_failed_text_in(Language::Pl, 2, 2), "nie udało się przetworzyć 2 z 2 plików");
}

// ordered_json is used for parsing so that key order in the document can be compared.
TEST(LapsJson, NonFiniteNumbersAreNullAndKeysKeepTheirOrder) {
    const std::vector<LapsFileEntry> entries = {sample_report(), LapsFileFailure{"x.ibt", "gone"}};
    const std::string text = laps_json(entries);
    ASSERT_EQ(text.back(), '\n');
    const auto doc = nlohmann::ordered_json::parse(text);
    const auto& files = doc.at("files");
    ASSERT_EQ(files.size(), 2u);
    const auto& report = files[0];
    std::vector<std::string> keys;
    for (const auto& item : report.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "record_count", "car", "track", "driver_name",
                                              "yaml_warning", "missing_channels", "laps"}));
    const auto& row = report.at("laps")[1];
    keys.clear();
    for (const auto& item : row.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"number", "occurrence", "kind", "first_sample",
                                              "last_sample", "start_time_s", "end_time_s",
                                              "interpolated_time_s", "last_lap_time_s", "flags",
                                              "kind_label", "duration_s", "official_time_s",
                                              "display_time_s", "display_time", "difference_s"}));
    // The NaN start, and the duration derived from it, are written as null rather than as a
    // number.
    EXPECT_TRUE(row.at("start_time_s").is_null());
    EXPECT_TRUE(row.at("duration_s").is_null());
    EXPECT_TRUE(row.at("display_time").is_null());
    // The kind is written by its enum name, while kind_label holds the translated word.
    EXPECT_EQ(row.at("kind"), "Incomplete");
    EXPECT_EQ(row.at("occurrence"), 2);
    // The first row's official 92.01 s is shown as minutes:seconds with three decimals.
    EXPECT_EQ(report.at("laps")[0].at("display_time"), "1:32.010");
    // A failure entry becomes an object with only its file and error.
    EXPECT_EQ(files[1], (nlohmann::ordered_json{{"file", "x.ibt"}, {"error", "gone"}}));
    // The search starts at offset 1, right after the opening brace, so "files" must be the first
    // key and the nesting must use two-space indentation.
    EXPECT_EQ(text.find("\n  \"files\": [\n    {\n      \"file\""), 1u) << text.substr(0, 80);
}

}  // namespace
}  // namespace qel
