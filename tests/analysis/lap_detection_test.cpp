#include "analysis/lap_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/sample_drive.h"

namespace qel {
namespace {

const LapDetectOptions k_options{};
const double k_nan = std::numeric_limits<double>::quiet_NaN();

// A short hand-made table: one sample per lap value, times k * dt, fraction
// 0.5 + 0.001 k, on track. Tests overwrite columns for their case.
SampleTable tiny_table(const std::vector<std::int32_t>& laps, double dt = 0.125) {
    SampleTable t = new_sample_table(laps.size());
    for (std::size_t k = 0; k < laps.size(); ++k) {
        t.session_time_s[k] = static_cast<double>(k) * dt;
        t.lap[k] = laps[k];
        t.lap_dist_pct[k] = 0.5 + 0.001 * static_cast<double>(k);
        t.track_surface[k] = 4;
    }
    return t;
}

// 60 Hz, 60 s laps, starting half-way round lap 1.
DrivePlan half_lap_start(double end_progress) {
    DrivePlan plan;
    plan.lap_time_s = 60.0;
    plan.start_pct = 0.5;
    plan.start_lap = 1;
    plan.samples = samples_until(plan, end_progress);
    return plan;
}

std::vector<std::int32_t> numbers_of(const std::vector<LapRecord>& laps) {
    std::vector<std::int32_t> out;
    for (const LapRecord& lap : laps) out.push_back(lap.number);
    return out;
}

std::vector<LapKind> kinds_of(const std::vector<LapRecord>& laps) {
    std::vector<LapKind> out;
    for (const LapRecord& lap : laps) out.push_back(lap.kind);
    return out;
}

TEST(LapDetection, NoUsableSamplesGiveNoLaps) {
    EXPECT_TRUE(detect_laps(new_sample_table(0), k_options).empty());
    // Every fraction NaN: every sample masked.
    EXPECT_TRUE(detect_laps(new_sample_table(100), k_options).empty());
    // A stretch covering less than 0.001 of the lap vanishes.
    SampleTable parked = tiny_table(std::vector<std::int32_t>(50, 3));
    for (double& p : parked.lap_dist_pct) p = 0.25;
    EXPECT_TRUE(detect_laps(parked, k_options).empty());
}

TEST(LapDetection, NoCrossingGivesOneIncompleteLap) {
    SampleTable t = tiny_table(std::vector<std::int32_t>(50, 3));
    std::vector<LapRecord> laps = detect_laps(t, k_options);
    ASSERT_EQ(laps.size(), 1u);
    EXPECT_EQ(laps[0].kind, LapKind::Incomplete);
    EXPECT_EQ(laps[0].number, 3);
    EXPECT_EQ(laps[0].occurrence, 1u);
    EXPECT_EQ(laps[0].first_sample, 0u);
    EXPECT_EQ(laps[0].last_sample, 49u);
    EXPECT_EQ(laps[0].start_time_s, 0.0);
    EXPECT_EQ(laps[0].end_time_s, 49 * 0.125);
    EXPECT_FALSE(laps[0].interpolated_time_s);
}

TEST(LapDetection, PitStartGivesOutLapFullLapsAndIncompleteLast) {
    DrivePlan plan;
    plan.lap_time_s = 60.0;
    plan.start_pct = 0.9;
    plan.start_lap = 0;
    plan.samples = samples_until(plan, 3.5);
    plan.official_after_s = 1.0;
    SampleDrive drive = make_sample_drive(plan);
    for (int k = 0; k < 60; ++k) {
        drive.table.track_surface[k] = 2;
        drive.table.on_pit_road[k] = true;
    }
    const SampleTable& t = drive.table;
    const std::uint64_t n = sample_table_len(t);
    ASSERT_EQ(drive.crossing_times_s.size(), 3u);

    std::vector<LapRecord> laps = detect_laps(t, k_options);
    ASSERT_EQ(laps.size(), 4u);
    EXPECT_EQ(numbers_of(laps), (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(kinds_of(laps), (std::vector<LapKind>{LapKind::OutLap, LapKind::Full, LapKind::Full,
                                                    LapKind::Incomplete}));

    EXPECT_EQ(laps[0].first_sample, 0u);
    EXPECT_EQ(laps[0].start_time_s, t.session_time_s[0]);
    for (std::size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE("crossing " + std::to_string(m));
        // Laps meet at the crossing: shared time, adjacent samples.
        EXPECT_NEAR(laps[m].end_time_s, drive.crossing_times_s[m], 1e-9);
        EXPECT_EQ(laps[m + 1].start_time_s, laps[m].end_time_s);
        EXPECT_EQ(laps[m].last_sample + 1, drive.crossing_samples[m]);
        EXPECT_EQ(laps[m + 1].first_sample, drive.crossing_samples[m]);
        EXPECT_EQ(laps[m].occurrence, 1u);
        // The generator shows 60 + 0.001 m one second after crossing m.
        ASSERT_TRUE(laps[m].last_lap_time_s);
        EXPECT_EQ(*laps[m].last_lap_time_s, 60.0 + 0.001 * static_cast<double>(m));
    }
    for (std::size_t m = 1; m < 3; ++m) {
        ASSERT_TRUE(laps[m].interpolated_time_s);
        EXPECT_NEAR(*laps[m].interpolated_time_s, 60.0, 1e-9);
    }
    EXPECT_FALSE(laps[0].interpolated_time_s);
    EXPECT_FALSE(laps[3].interpolated_time_s);
    EXPECT_FALSE(laps[3].last_lap_time_s);
    EXPECT_EQ(laps[3].last_sample, n - 1);
    EXPECT_EQ(laps[3].end_time_s, t.session_time_s[n - 1]);
}

TEST(LapDetection, FirstLapKindFollowsStartSurface) {
    struct Case {
        std::uint8_t surface;
        bool pit_road;
        LapKind kind;
    };
    const Case cases[] = {
        {2, false, LapKind::OutLap},      // in pit stall
        {3, false, LapKind::OutLap},      // approaching pits
        {4, true, LapKind::OutLap},       // on pit road
        {4, false, LapKind::Incomplete},  // started on track
        {1, false, LapKind::Incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.surface));
        SampleDrive drive = make_sample_drive(half_lap_start(1.5));
        drive.table.track_surface[0] = c.surface;
        drive.table.on_pit_road[0] = c.pit_road;
        std::vector<LapRecord> laps = detect_laps(drive.table, k_options);
        ASSERT_EQ(laps.size(), 2u);
        EXPECT_EQ(laps[0].kind, c.kind);
        EXPECT_EQ(laps[1].kind, LapKind::Incomplete);
    }
}

TEST(LapDetection, CounterRiseAwayFromWrap) {
    // shift: samples by which the counter rise at the second crossing comes
    // after (positive) or before (negative) the wrap; nullopt: no rise.
    struct Case {
        std::optional<int> shift;
        bool split;
    };
    const Case cases[] = {{-1, true}, {1, true}, {5, true}, {20, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift ? std::to_string(*c.shift) : "never");
        SampleDrive drive = make_sample_drive(half_lap_start(3.5));
        std::vector<std::int32_t>& lap = drive.table.lap;
        const std::uint64_t cs = drive.crossing_samples[1];
        if (!c.shift) {
            for (std::uint64_t k = cs; k < lap.size(); ++k) lap[k] -= 1;
        } else if (*c.shift > 0) {
            for (std::uint64_t k = cs; k < cs + *c.shift; ++k) lap[k] -= 1;
        } else {
            for (std::uint64_t k = cs + *c.shift; k < cs; ++k) lap[k] += 1;
        }

        std::vector<LapRecord> laps = detect_laps(drive.table, k_options);
        if (c.split) {
            EXPECT_EQ(numbers_of(laps), (std::vector<std::int32_t>{1, 2, 3, 4}));
            EXPECT_EQ(kinds_of(laps), (std::vector<LapKind>{LapKind::Incomplete, LapKind::Full,
                                                            LapKind::Full, LapKind::Incomplete}));
            ASSERT_EQ(laps.size(), 4u);
            EXPECT_EQ(laps[2].first_sample, cs);
            EXPECT_NEAR(laps[2].start_time_s, drive.crossing_times_s[1], 1e-9);
        } else {
            // The wrap inside the merged lap is a fraction step: not continuous.
            ASSERT_EQ(laps.size(), 3u);
            EXPECT_EQ(laps[1].number, 2);
            EXPECT_EQ(laps[1].kind, LapKind::Incomplete);
            EXPECT_FALSE(laps[1].interpolated_time_s);
            EXPECT_EQ(laps[1].first_sample, drive.crossing_samples[0]);
            EXPECT_EQ(laps[1].last_sample + 1, drive.crossing_samples[2]);
        }
    }
}

TEST(LapDetection, VoteTieGoesToSmallerNumber) {
    // Steps of 0.125 s and a 0.375 s window: four samples on each side.
    LapDetectOptions options;
    options.vote_window_s = 0.375;
    struct Case {
        std::vector<std::int32_t> after;  // counter from the crossing sample on
        std::size_t laps;
    };
    const Case cases[] = {
        {{1, 2, 2, 2, 2, 2}, 2},  // 2 wins 3:1
        {{1, 1, 2, 2, 2, 2}, 1},  // 2:2 tie goes to 1, which is no rise
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> laps{1, 1, 1, 1, 1};
        laps.insert(laps.end(), c.after.begin(), c.after.end());
        SampleTable t = tiny_table(laps);
        const double pct[] = {0.95,  0.96,  0.97,  0.98,  0.995, 0.002,
                              0.004, 0.006, 0.008, 0.009, 0.0095};
        for (std::size_t k = 0; k < laps.size(); ++k) t.lap_dist_pct[k] = pct[k];
        EXPECT_EQ(detect_laps(t, options).size(), c.laps);
    }
}

TEST(LapDetection, VoteWindowsStayInsideStretch) {
    const double dt = 1.0 / 60;
    {
        // Before: a long stretch of lap 7, a sample out of the world, then a
        // short stretch of lap 3 right before the line. Counting lap 7 would
        // reject the rise to 4.
        std::vector<std::int32_t> laps(10, 7);
        laps.push_back(3);  // out of the world
        laps.insert(laps.end(), {3, 3, 3});
        laps.insert(laps.end(), 20, 4);
        SampleTable t = tiny_table(laps, dt);
        t.track_surface[10] = 0;
        const double before[] = {0.995, 0.995, 0.996, 0.997};
        for (int k = 0; k < 4; ++k) t.lap_dist_pct[10 + k] = before[k];
        for (int k = 0; k < 20; ++k) t.lap_dist_pct[14 + k] = 0.002 + 0.0001 * k;
        std::vector<LapRecord> got = detect_laps(t, k_options);
        EXPECT_EQ(numbers_of(got), (std::vector<std::int32_t>{7, 3, 4}));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[2].first_sample, 14u);
    }
    {
        // After: two samples of lap 4, a sample out of the world, then lap 3
        // again. Counting past the masked sample would reject the rise.
        std::vector<std::int32_t> laps(20, 3);
        laps.insert(laps.end(), {4, 4, 4});
        laps.insert(laps.end(), 30, 3);
        SampleTable t = tiny_table(laps, dt);
        for (int k = 0; k < 20; ++k) t.lap_dist_pct[k] = 0.985 + 0.0005 * k;
        for (int k = 20; k < 53; ++k) t.lap_dist_pct[k] = 0.002 + 0.002 * (k - 20);
        t.track_surface[22] = 0;
        std::vector<LapRecord> got = detect_laps(t, k_options);
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[1].number, 4);
        EXPECT_EQ(got[1].first_sample, 20u);
        EXPECT_EQ(got[1].last_sample, 21u);
    }
}

TEST(LapDetection, CrossingTimeInterpolation) {
    // Fraction a just before and b at the line (dt 0.125 s); f is the
    // expected fraction of the step, nullopt when there is no crossing.
    struct Case {
        double a, b;
        std::optional<double> f;
    };
    const Case cases[] = {
        {0.995, 0.005, 0.5},         {0.995, -0.002, 1.0},  // 5/3 clamped to 1
        {1.004, 0.006, -1.0},                               // -2 clamped to -1, not 0
        {1.002, 0.005, -2.0 / 3.0},                         // negative fractions stand
        {0.995, -0.005, 0.0},                               // no forward step: f = 0
        {0.99, 0.005, std::nullopt},                        // before the line must exceed 0.99
        {0.995, 0.01, std::nullopt},                        // after it must be below 0.01
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " -> " + std::to_string(c.b));
        SampleTable t = tiny_table({1, 1, 1, 1, 1, 2, 2, 2, 2, 2});
        const double pct[] = {0.95, 0.96, 0.97, 0.98, c.a, c.b, 0.02, 0.021, 0.022, 0.023};
        for (int k = 0; k < 10; ++k) t.lap_dist_pct[k] = pct[k];
        std::vector<LapRecord> laps = detect_laps(t, k_options);
        if (!c.f) {
            EXPECT_EQ(laps.size(), 1u);
            continue;
        }
        ASSERT_EQ(laps.size(), 2u);
        EXPECT_EQ(laps[1].first_sample, 5u);
        EXPECT_NEAR(laps[1].start_time_s, 0.5 + *c.f * 0.125, 1e-12);
        EXPECT_EQ(laps[0].end_time_s, laps[1].start_time_s);
    }
}

TEST(ResetMask, CounterDrops) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> laps;
        std::vector<std::uint8_t> masked;
        double dt = 0.125;
        double pct_jump_at_2 = 0.0;  // added to the fraction of sample 2 on
    };
    const Case cases[] = {
        {"glitch back within 0.5 s", {5, 5, 4, 4, 4, 4, 5}, {0, 0, 0, 0, 0, 0, 0}},
        {"back after 0.625 s", {5, 5, 4, 4, 4, 4, 4, 5}, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"never back", {5, 5, 4, 4}, {0, 0, 1, 0}},
        {"fraction jump", {5, 5, 4, 5}, {0, 0, 1, 0}, 0.125, 0.02},
        {"rise and equal never masked", {3, 4, 4, 9}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleTable t = tiny_table(c.laps, c.dt);
        for (std::size_t k = 2; k < c.laps.size(); ++k) t.lap_dist_pct[k] += c.pct_jump_at_2;
        EXPECT_EQ(reset_mask(t, k_options), c.masked);
    }

    // Exactly 0.5 s later in sample times of 1/60 s, whose difference
    // rounds to 0.5000000000000001: still a glitch.
    {
        std::vector<std::int32_t> laps(67, 4);
        std::fill(laps.begin(), laps.begin() + 36, 5);
        laps[66] = 5;
        SampleTable t = tiny_table(laps, 1.0 / 60);
        ASSERT_GT(t.session_time_s[66] - t.session_time_s[36], 0.5);
        EXPECT_EQ(reset_mask(t, k_options)[36], 0);
    }
    // Without finite times the glitch window is 30 samples.
    for (std::size_t back_after : {30u, 31u}) {
        std::vector<std::int32_t> laps(back_after + 2, 4);
        laps[0] = 5;
        laps[back_after + 1] = 5;
        SampleTable t = tiny_table(laps);
        for (double& time : t.session_time_s) time = k_nan;
        EXPECT_EQ(reset_mask(t, k_options)[1] != 0, back_after > 30) << back_after;
    }
    // Times that do not rise to the later sample also fall back to counting.
    {
        SampleTable t = tiny_table({5, 4, 4, 5});
        for (double& time : t.session_time_s) time = 7.0;
        EXPECT_EQ(reset_mask(t, k_options)[1], 0);
    }

    // No finite fraction, or not in the world: masked whatever the counter.
    SampleTable t = tiny_table({1, 1, 1, 1});
    t.lap_dist_pct[0] = k_nan;
    t.lap_dist_pct[1] = std::numeric_limits<double>::infinity();
    t.track_surface[2] = 0;
    EXPECT_EQ(reset_mask(t, k_options), (std::vector<std::uint8_t>{1, 1, 1, 0}));
}

TEST(LapDetection, OneSampleGlitchDoesNotSplit) {
    const SampleDrive clean = make_sample_drive(half_lap_start(3.5));
    const std::vector<LapRecord> expected = detect_laps(clean.table, k_options);
    ASSERT_EQ(expected.size(), 4u);
    // Mid-lap, and just after the rise at the line.
    for (std::uint64_t at : {clean.crossing_samples[0] + 1000, clean.crossing_samples[1] + 1}) {
        SCOPED_TRACE(at);
        SampleDrive drive = clean;
        drive.table.lap[at] -= 1;
        EXPECT_EQ(reset_mask(drive.table, k_options)[at], 0);
        EXPECT_EQ(detect_laps(drive.table, k_options), expected);
    }
}

TEST(LapDetection, CounterResetSplitsAndNumbersOccurrences) {
    SampleDrive drive = make_sample_drive(half_lap_start(4.5));
    SampleTable& t = drive.table;
    const std::uint64_t n = sample_table_len(t);
    // Inside lap 3 the counter falls to 0 and counts up again from there.
    const std::uint64_t s = drive.crossing_samples[1] + 1000;
    for (std::uint64_t k = s; k < n; ++k) t.lap[k] -= 3;
    // An incident step into and out of the dropped sample counts in no lap.
    for (std::uint64_t k = s; k < n; ++k) t.incident_count[k] = k == s ? 1 : 2;

    EXPECT_EQ(reset_mask(t, k_options)[s], 1);
    std::vector<LapRecord> laps = detect_laps(t, k_options);
    EXPECT_EQ(numbers_of(laps), (std::vector<std::int32_t>{1, 2, 3, 0, 1, 2}));
    EXPECT_EQ(kinds_of(laps),
              (std::vector<LapKind>{LapKind::Incomplete, LapKind::Full, LapKind::Incomplete,
                                    LapKind::Incomplete, LapKind::Full, LapKind::Incomplete}));
    ASSERT_EQ(laps.size(), 6u);
    std::vector<std::uint32_t> occurrences;
    for (const LapRecord& lap : laps) occurrences.push_back(lap.occurrence);
    EXPECT_EQ(occurrences, (std::vector<std::uint32_t>{1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(laps[2].last_sample, s - 1);
    EXPECT_EQ(laps[2].end_time_s, t.session_time_s[s - 1]);
    EXPECT_EQ(laps[3].first_sample, s + 1);
    EXPECT_EQ(laps[3].start_time_s, t.session_time_s[s + 1]);
    for (const LapRecord& lap : laps) EXPECT_EQ(lap.flags.incidents, 0u);
}

TEST(LapDetection, FractionJumpMakesLapIncomplete) {
    SampleDrive drive = make_sample_drive(half_lap_start(3.5));
    drive.table.lap_dist_pct[drive.crossing_samples[0] + 500] += 0.02;
    std::vector<LapRecord> laps = detect_laps(drive.table, k_options);
    ASSERT_EQ(laps.size(), 4u);
    EXPECT_EQ(laps[1].kind, LapKind::Incomplete);
    EXPECT_FALSE(laps[1].interpolated_time_s);
    EXPECT_NEAR(laps[1].end_time_s, drive.crossing_times_s[1], 1e-9);
    EXPECT_EQ(laps[2].kind, LapKind::Full);
}

TEST(LapDetection, OfficialTimeLookAhead) {
    struct Change {
        double after_s;  // seconds after the crossing
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::optional<double> expected;
        std::optional<double> nan_time_after_s = std::nullopt;
    };
    const Case cases[] = {
        {"appears after 1 s", {{1.0, 75.5}}, 75.5},
        {"appears after 2.5 s", {{2.5, 75.5}}, std::nullopt},
        {"changes twice", {{0.7, 75.5}, {1.5, 76.25}}, 76.25},
        {"never changes", {}, std::nullopt},
        {"not positive", {{1.0, -1.0}}, std::nullopt},
        {"look-ahead stops at a NaN time", {{1.0, 75.5}}, std::nullopt, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleDrive drive = make_sample_drive(half_lap_start(2.5));
        SampleTable& t = drive.table;
        const double crossing = drive.crossing_times_s[1];
        for (std::size_t k = 0; k < t.session_time_s.size(); ++k) {
            t.lap_last_lap_time_s[k] = 80.0;
            for (const Change& ch : c.changes)
                if (t.session_time_s[k] >= crossing + ch.after_s)
                    t.lap_last_lap_time_s[k] = ch.value;
        }
        if (c.nan_time_after_s) {
            const std::uint64_t k =
                drive.crossing_samples[1] + static_cast<std::uint64_t>(*c.nan_time_after_s * 60);
            t.session_time_s[k] = k_nan;
        }
        std::vector<LapRecord> laps = detect_laps(t, k_options);
        ASSERT_EQ(laps.size(), 3u);
        EXPECT_EQ(laps[1].last_lap_time_s, c.expected);
    }
}

TEST(LapDetection, IncidentAndOffTrackCounts) {
    SampleDrive drive = make_sample_drive(half_lap_start(2.5));
    SampleTable& t = drive.table;
    const std::uint64_t start = drive.crossing_samples[0];
    const std::uint64_t line = drive.crossing_samples[1];
    // Incident counter +2, -1, +1 inside lap 2, +1 on the first sample of lap 3.
    const std::pair<std::uint64_t, std::int32_t> steps[] = {
        {start + 100, 2}, {start + 200, 1}, {start + 300, 2}, {line, 3}};
    for (auto [at, value] : steps)
        for (std::uint64_t k = at; k < t.incident_count.size(); ++k) t.incident_count[k] = value;
    // Two entries onto the off-track surface in lap 2, one at the line.
    for (std::uint64_t from : {start + 400, start + 600, line})
        for (std::uint64_t k = from; k < from + 10; ++k) t.track_surface[k] = 1;

    std::vector<LapRecord> laps = detect_laps(t, k_options);
    ASSERT_EQ(laps.size(), 3u);
    EXPECT_EQ(laps[0].flags, (LapFlags{0, 0}));
    EXPECT_EQ(laps[1].flags, (LapFlags{2, 3}));
    EXPECT_EQ(laps[2].flags, (LapFlags{1, 1}));
}

}  // namespace
}  // namespace qel
