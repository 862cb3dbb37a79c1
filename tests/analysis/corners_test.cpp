/*
 * Tests corner analysis on synthetic laps: speed smoothing over a distance window, corner
 * detection from speed dips, per-corner metrics, bilingual hint text and per-corner differences
 * between two laps. grid_from builds a GridLap from a list of speeds. dipped shapes V-shaped
 * slow-downs in such a list. braking_grid adds throttle and brake traces that sit exactly on the
 * thresholds. Most detection tests use unsmoothed() so that the expected apexes can be read
 * straight from the dip centres.
 */
#include "analysis/corners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

const double k_nan = std::numeric_limits<double>::quiet_NaN();

// A grid with the given speeds every `step` metres, full throttle, no brake.
GridLap grid_from(const std::vector<double>& speeds, double step = 1.0) {
    GridLap g;
    g.step_m = step;
    double t = 0;
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        // Time advances step/40 per point, as at a steady 40 m/s, whatever the speed column says;
        // so time_s[20] in braking_grid is 20/40 = 0.5 s.
        if (i > 0) t += step / 40.0;
        g.distance_m.push_back(step * static_cast<double>(i));
        g.time_s.push_back(t);
        g.speed_ms.push_back(speeds[i]);
        g.throttle.push_back(1.0);
        g.brake.push_back(0.0);
        g.steering_rad.push_back(0.0);
        g.gear.push_back(3);
        g.rpm.push_back(5000);
        g.x_m.push_back(0);
        g.y_m.push_back(0);
    }
    return g;
}

// `n` points at `top`, with V-shaped dips of `depth` (and `half` points to
// each side) centred at the given indices.
std::vector<double> dipped(std::size_t n, double top, const std::vector<std::size_t>& centres,
                           double depth, std::size_t half = 5) {
    std::vector<double> v(n, top);
    for (std::size_t c : centres) {
        // Each centre must lie at least `half` points inside both ends; the unsigned index would
        // otherwise wrap or run past the vector.
        for (std::size_t i = c - half; i <= c + half; ++i) {
            double off = std::fabs(static_cast<double>(i) - static_cast<double>(c));
            // Taking the minimum lets overlapping dips keep the lower value. For example,
            // dipped(60, 50, {30}, 20) gives 30 at point 30, 38 at point 28 (offset 2 of 5) and 50
            // at point 25.
            v[i] = std::min(v[i], top - depth * (1 - off / static_cast<double>(half)));
        }
    }
    return v;
}

CornerOptions unsmoothed() {
    CornerOptions o;
    o.corner_window_m = 0;  // k = 0: the speed as it is
    return o;
}

TEST(SmoothSpeed, RunningMeanCutShortAtTheEnds) {
    GridLap g = grid_from({10, 20, k_nan, 40, 50}, 2.0);
    // Window 4 m at a 2 m step: one point to each side; NaN is left out.
    std::vector<double> s = smooth_speed(g, 4.0);
    ASSERT_EQ(s.size(), 5u);
    // Cut-short windows average only what exists. s[0] is the mean of 10 and 20, s[2] of 20 and 40
    // with the NaN left out, and s[4] of 40 and 50.
    EXPECT_EQ(s[0], 15);
    EXPECT_EQ(s[1], 15);
    EXPECT_EQ(s[2], 30);
    EXPECT_EQ(s[3], 45);
    EXPECT_EQ(s[4], 45);
    // A 40 m window at 2 m reaches 10 points each way.
    GridLap long_grid = grid_from(std::vector<double>(30, 1.0), 2.0);
    long_grid.speed_ms[0] = 100;
    std::vector<double> w = smooth_speed(long_grid, 40.0);
    // w[10] spans points 0..20, 21 values: 100 + 20 × 1 = 120. w[11] starts at point 1, so the 100
    // drops out.
    EXPECT_DOUBLE_EQ(w[10], 120.0 / 21);
    EXPECT_EQ(w[11], 1.0);
}

TEST(SmoothSpeed, TinyStepSaturatesTheWindow) {
    GridLap g = grid_from({10, k_nan, 20, 30}, 1e-300);
    // At a 1e-300 m step, the window's point count would overflow if computed naively; it must cap
    // at the lap, so every point is the mean of 10, 20 and 30.
    for (double v : smooth_speed(g, 40.0)) EXPECT_EQ(v, 20.0);
    GridLap all_nan = grid_from({k_nan, k_nan}, 1.0);
    // A window holding no finite speed averages to NaN.
    for (double v : smooth_speed(all_nan, 4.0)) EXPECT_TRUE(std::isnan(v));
}

TEST(SmoothSpeed, InvalidStepCopiesTheSpeeds) {
    GridLap g = grid_from({10, 20, 30}, 1.0);
    g.step_m = 0;
    // With step 0 no window can be sized, so the speeds come back unchanged.
    EXPECT_EQ(smooth_speed(g, 40.0), (std::vector<double>{10, 20, 30}));
    g.speed_ms.pop_back();  // the shorter column decides the length
    EXPECT_EQ(smooth_speed(g, 40.0).size(), 2u);
}

TEST(DetectCorners, NoCorners) {
    struct Case {
        const char* name;
        std::vector<double> speeds;
    } cases[] = {
        {"constant speed", std::vector<double>(100, 50.0)},
        {"one point", {50.0}},
        {"first smoothed speed NaN",
         [] {
             // Even with a real dip present, a NaN first smoothed speed must yield no corners.
             auto v = dipped(60, 50, {30}, 20);
             v[0] = k_nan;
             return v;
         }()},
        {"slow-down at the end not climbed out of",
         [] {
             auto v = std::vector<double>(60, 50.0);
             // Speed falls from 48 at point 50 to 30 at point 59 with no climb after it, so no
             // closing peak bounds a corner.
             for (std::size_t i = 50; i < 60; ++i) v[i] = 50 - 2.0 * (i - 49);
             return v;
         }()},
        {"starts slow and only speeds up",
         [] {
             std::vector<double> v;
             // Speed rises 30, 31, … up to 50 and then stays flat: there is no dip after a peak.
             for (int i = 0; i < 60; ++i) v.push_back(std::min(50.0, 30.0 + i));
             return v;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(detect_corners(grid_from(c.speeds), unsmoothed()).empty()) << c.name;
    }
}

TEST(DetectCorners, OneDipIsOneCornerOverTheWholeLap) {
    // Wider than the 21-point smoothing window, so the smoothed dip has one
    // lowest point, at its centre.
    GridLap g = grid_from(dipped(101, 50, {37}, 20, 15), 2.0);
    auto corners = detect_corners(g, CornerOptions{});  // the compare command's settings
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_EQ(corners[0].number, 1u);
    // The apex is the dip centre in metres: index 37 × 2 m. The single corner then stretches over
    // the whole 100-point, 200 m lap.
    EXPECT_EQ(corners[0].apex_m, 74.0);
    EXPECT_EQ(corners[0].start_m, 0.0);
    EXPECT_EQ(corners[0].end_m, 200.0);
}

TEST(DetectCorners, SeveralDipsCoverTheLapWithoutGaps) {
    GridLap g = grid_from(dipped(201, 50, {20, 70, 120, 180}, 15), 2.0);
    auto corners = detect_corners(g, unsmoothed());
    ASSERT_EQ(corners.size(), 4u);
    // Each apex is its centre index times the 2 m step: 20→40, 70→140, 120→240, 180→360.
    const double apexes[] = {40, 140, 240, 360};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_EQ(corners[i].number, i + 1);
        EXPECT_EQ(corners[i].apex_m, apexes[i]);
        if (i > 0) {
            EXPECT_EQ(corners[i].start_m, corners[i - 1].end_m);
        }
    }
    EXPECT_EQ(corners.front().start_m, 0.0);
    EXPECT_EQ(corners.back().end_m, 400.0);
    // The boundary is the first point back at full speed after each dip (the
    // peak candidate only moves on a strictly higher value).
    EXPECT_EQ(corners[0].end_m, 50.0);
}

TEST(DetectCorners, ThresholdFollowsTheTopSpeed) {
    struct Case {
        double top, depth;
        std::size_t corners;
    } cases[] = {
        {80, 2.3, 0},  // threshold 0.03 * 80 = 2.4
        {80, 2.5, 1},
        {40, 1.35, 0},  // 0.03 * 40 = 1.2 is below the 5 km/h floor
        {40, 1.4, 1},
    };
    for (const auto& c : cases) {
        GridLap g = grid_from(dipped(60, c.top, {30}, c.depth));
        // A dip counts as a corner only when it is deeper than the larger of 3% of top speed and 5
        // km/h (about 1.389 m/s). At 40 m/s the floor decides: 1.35 falls short, 1.4 passes.
        EXPECT_EQ(detect_corners(g, unsmoothed()).size(), c.corners) << c.top << " " << c.depth;
    }
}

TEST(DetectCorners, EqualLowestSpeedsTakeTheFirst) {
    auto v = dipped(60, 50, {30}, 20);
    // Points 30 and 31 now both hold 30; the apex must stay at the first, 30 m.
    v[31] = v[30];
    auto corners = detect_corners(grid_from(v), unsmoothed());
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_EQ(corners[0].apex_m, 30.0);
}

// 21 points 1 m apart: braking 5..8, equal slowest points 9 and 10, full
// throttle back at 12.
GridLap braking_grid() {
    GridLap g = grid_from(
        {50, 50, 50, 50, 50, 45, 40, 35, 32, 30, 30, 35, 40, 45, 50, 50, 50, 50, 50, 50, 50});
    // Throttle is 0 up to point 11 and 1 from point 13; points 11 and 12 are then set to straddle
    // the 0.95 full-throttle threshold.
    for (std::size_t i = 0; i < g.distance_m.size(); ++i) g.throttle[i] = i >= 12 ? 1.0 : 0.0;
    g.throttle[12] = 0.95;  // exactly the threshold counts
    g.throttle[11] = 0.94;
    g.brake[4] = 0.1;  // exactly the threshold does not
    for (std::size_t i = 5; i <= 8; ++i) g.brake[i] = 0.5;
    return g;
}

// Corner 1 with apex 9, start 0 and end 20: the whole 21-point grid, 0..20 m.
const std::vector<Corner> k_whole_lap{{1, 9, 0, 20}};

TEST(CornerMetrics, BrakingStartSlowestPointAndFullThrottle) {
    GridLap g = braking_grid();
    auto stats = corner_metrics(g, k_whole_lap, CornerOptions{});
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].corner, 1u);
    EXPECT_EQ(stats[0].min_speed_ms, 30.0);
    // Braking starts at point 5, the first of the run 5..8. Point 4, at exactly 0.1, does not
    // start it.
    EXPECT_EQ(stats[0].brake_start_m, 5.0);
    // Point 11 at 0.94 is below full throttle; point 12 at 0.95 counts.
    EXPECT_EQ(stats[0].full_throttle_m, 12.0);
    // The corner time is measured from start to end. Time at the start is 0, so it equals
    // time_s[20].
    EXPECT_DOUBLE_EQ(stats[0].time_s, g.time_s[20]);
}

TEST(CornerMetrics, BrakingRunsAndThresholds) {
    struct Case {
        const char* name;
        std::vector<std::size_t> braking;  // points with brake 0.5
        std::optional<double> expected;
    } cases[] = {
        {"from the corner's start to the slowest point", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.0},
        {"the run closest to the slowest point", {2, 3, 6, 7, 8}, 6.0},
        {"braking after the slowest point does not count", {11, 12}, std::nullopt},
        {"never above the threshold", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        GridLap g = braking_grid();
        for (double& b : g.brake) b = 0.0;
        // The runs {2,3} and {6,7,8} both precede the slowest point 9. The later run, 6..8, is
        // chosen; braking at 11 and 12 lies after point 9 and is ignored.
        for (std::size_t i : c.braking) g.brake[i] = 0.5;
        auto stats = corner_metrics(g, k_whole_lap, CornerOptions{});
        ASSERT_EQ(stats.size(), 1u);
        EXPECT_EQ(stats[0].brake_start_m, c.expected) << c.name;
    }
}

TEST(CornerMetrics, CornerStartBoundsTheBrakingRun) {
    GridLap g = braking_grid();
    for (double& b : g.brake) b = 0.5;
    auto stats = corner_metrics(g, {{1, 9, 3, 20}}, CornerOptions{});
    // Braking is on everywhere, but the run cannot reach back past the corner start at 3 m.
    EXPECT_EQ(stats[0].brake_start_m, 3.0);
}

TEST(CornerMetrics, NoFiniteSpeedAndEmptyGrid) {
    GridLap g = braking_grid();
    for (double& v : g.speed_ms) v = k_nan;
    auto stats = corner_metrics(g, k_whole_lap, CornerOptions{});
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_TRUE(std::isnan(stats[0].min_speed_ms));
    // Without a finite speed there is no slowest point to anchor either braking or full throttle.
    EXPECT_FALSE(stats[0].brake_start_m);
    EXPECT_FALSE(stats[0].full_throttle_m);
    // An empty grid yields no stats at all, even for a given corner.
    EXPECT_TRUE(corner_metrics(GridLap{}, k_whole_lap, CornerOptions{}).empty());
}

TEST(HintText, BothLanguages) {
    struct Case {
        double dt, dv;
        std::optional<double> db, dthr;
        const char* en;
        const char* pl;
    } cases[] = {
        {0.019, 0, 30.0, std::nullopt, "no difference", "bez różnicy"},
        {k_nan, 5, 30.0, 30.0, "no difference", "bez różnicy"},
        {0.25, -1.2, 12.4, std::nullopt, "braking 12 m later, min speed -4 km/h",
         "hamujesz 12 m później, min. prędkość -4 km/h"},
        {-0.157, 0, std::nullopt, std::nullopt, "gain 0.16 s", "zysk 0.16 s"},
        {0.5, 0, std::nullopt, std::nullopt, "loss 0.50 s", "strata 0.50 s"},
        {0.1, 0, 4.99, std::nullopt, "loss 0.10 s", "strata 0.10 s"},
        {0.1, 0, 5.0, std::nullopt, "braking 5 m later", "hamujesz 5 m później"},
        {0.1, 0, -5.5, std::nullopt, "braking 6 m earlier", "hamujesz 6 m wcześniej"},
        {-0.3, 1.0, std::nullopt, -8.5, "min speed +4 km/h, full throttle 9 m earlier",
         "min. prędkość +4 km/h, pełny gaz 9 m wcześniej"},
        {0.3, 0, -30.0, 6.0, "braking 30 m earlier, full throttle 6 m later",
         "hamujesz 30 m wcześniej, pełny gaz 6 m później"},
    };
    for (const auto& c : cases) {
        HintOptions h;
        // A time delta under 0.02 s, or a NaN one, reads "no difference". Braking and throttle
        // deltas below 5 m are dropped and the rest are rounded to whole metres (12.4→12, −5.5→6
        // earlier). Speed is shown in km/h (−1.2 m/s × 3.6 ≈ −4). With nothing else to say, the
        // hint falls back to gain or loss with two decimals.
        EXPECT_EQ(hint_text(c.dt, c.dv, c.db, c.dthr, h), c.en);
        h.language = Language::Pl;
        EXPECT_EQ(hint_text(c.dt, c.dv, c.db, c.dthr, h), c.pl);
    }
}

TEST(CornerDifferences, ComparedMinusReferencePairedByPosition) {
    std::vector<CornerStats> ref{{1, 5.0, 30.0, 100.0, 150.0}, {2, 6.0, 25.0, std::nullopt, 300.0}};
    std::vector<CornerStats> cmp{
        {1, 5.25, 28.8, 112.4, 150.0}, {2, 6.0, 25.0, 250.0, 300.0}, {3, 1.0, 1.0, 1.0, 1.0}};
    // Corners are paired by list position, as many as the shorter list holds; compared corner 3
    // has no partner and is dropped.
    auto d = corner_differences(ref, cmp, HintOptions{});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].corner, 1u);
    EXPECT_DOUBLE_EQ(d[0].time_delta_s, 0.25);
    EXPECT_DOUBLE_EQ(d[0].min_speed_delta_ms, 28.8 - 30.0);
    // 112.4 − 100.0 = 12.4 m later, which the hint rounds to 12 m.
    EXPECT_DOUBLE_EQ(*d[0].brake_delta_m, 12.4);
    EXPECT_EQ(d[0].full_throttle_delta_m, 0.0);
    EXPECT_EQ(d[0].hint, "braking 12 m later, min speed -4 km/h");
    EXPECT_FALSE(d[1].brake_delta_m);  // the reference did not brake
    EXPECT_EQ(d[1].hint, "no difference");
}

}  // namespace
}  // namespace qel
