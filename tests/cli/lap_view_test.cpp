/*
 * Tests how a lap entry becomes a view: which official time is kept, which time is displayed, the
 * kind word per language, and that the entry is carried over unchanged. All cases share one fixed
 * entry, lap 7, and vary only the two times and the kind.
 */
#include "cli/lap_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

// Only the interpolated time, the official time and the kind vary; every other field is fixed so
// views can be compared whole.
LapEntry entry_with(std::optional<double> interpolated, std::optional<double> official,
                    LapKind kind = LapKind::Full) {
    LapEntry e;
    e.id = "a1b2c3-7";
    e.source = PathText("/tele/spa.ibt");
    e.label = "7";
    e.record.number = 7;
    e.record.kind = kind;
    e.record.first_sample = 100;
    e.record.last_sample = 5099;
    e.record.start_time_s = 12.5;
    e.record.end_time_s = 95.9;
    e.record.interpolated_time_s = interpolated;
    e.record.last_lap_time_s = official;
    e.record.flags = {1, 2};
    e.sample_count = 5000;
    e.slice_start = 100;
    return e;
}

TEST(LapView, WrongTimeTrusted) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> i, o;
        std::optional<double> official, display;
        std::optional<std::string> text;
    };
    // The official time is kept only when it differs from the interpolated one by less than 0.05
    // s, in either direction; otherwise the interpolated time is shown. Without an interpolated
    // time nothing is displayed, even with an official time, and a NaN official time is dropped.
    const Case cases[] = {
        {83.412, 83.437, 83.437, 83.437, "1:23.437"},
        {83.412, 83.461, 83.461, 83.461, "1:23.461"},
        // 83.462 - 83.412 is slightly below 0.05 in doubles.
        {83.412, 83.462, 83.462, 83.462, "1:23.462"},
        {83.412, 83.463, std::nullopt, 83.412, "1:23.412"},
        {83.462, 83.412, 83.412, 83.412, "1:23.412"},  // the official time may be the shorter
        {0.0, 0.05, std::nullopt, 0.0, "0:00.000"},    // exactly 0.05 apart
        {std::nullopt, 83.4, std::nullopt, std::nullopt, std::nullopt},
        {83.412, std::nullopt, std::nullopt, 83.412, "1:23.412"},
        {83.412, nan, std::nullopt, 83.412, "1:23.412"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "i = " << c.i.value_or(-1) << ", o = " << c.o.value_or(-1));
        LapView v = make_lap_view_in(Language::En, entry_with(c.i, c.o));
        EXPECT_EQ(v.official_time_s, c.official);
        EXPECT_EQ(v.display_time_s, c.display);
        EXPECT_EQ(v.display_time, c.text);
    }
}

TEST(LapView, EntryChangedOrKindWordWrong) {
    struct Case {
        LapKind kind;
        std::string_view en, pl;
    };
    const Case cases[] = {
        {LapKind::Full, "full", "pełne"},
        {LapKind::OutLap, "out lap", "wyjazdowe"},
        {LapKind::Incomplete, "incomplete", "niedokończone"},
    };
    for (const auto& c : cases) {
        LapEntry e = entry_with(83.412, 83.437, c.kind);
        EXPECT_EQ(make_lap_view_in(Language::En, e).kind_label, c.en);
        LapView v = make_lap_view_in(Language::Pl, e);
        EXPECT_EQ(v.kind_label, c.pl);
        // The view must hold the entry unchanged, so building a view cannot alter the lap data.
        EXPECT_EQ(v.entry, e);
    }
}

}  // namespace
}  // namespace qel
