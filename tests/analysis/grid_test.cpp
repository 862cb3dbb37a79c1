#include "analysis/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/lap_synth.h"
#include "analysis/memory_cap.h"

namespace qel {
namespace {

const double k_nan = std::numeric_limits<double>::quiet_NaN();
const double k_inf = std::numeric_limits<double>::infinity();

// A car at 8 m/s on a 100 m track, one sample per second, session time
// starting at 10 s: sample i is 90 + 8i metres from the first line. Lap 1
// runs over samples 2..13 (106..194 m), crossing the line at 11.25 s and
// 23.75 s, so a grid distance d has the time d / 8. Speed equals the total
// distance and gear the sample index, so interpolation is easy to check.
struct LineDrive {
    SampleTable samples;
    LapRecord lap;
    TrackInfo track;
};

LineDrive line_drive(std::size_t n = 17) {
    LineDrive r;
    r.samples = new_sample_table(n);
    for (std::size_t i = 0; i < n; ++i) {
        double total = 90.0 + 8.0 * static_cast<double>(i);
        r.samples.session_time_s[i] = 10.0 + static_cast<double>(i);
        r.samples.lap_dist_pct[i] = std::fmod(total, 100.0) / 100.0;
        r.samples.speed_ms[i] = total;
        r.samples.gear[i] = static_cast<std::int32_t>(i);
    }
    r.lap.kind = LapKind::Full;
    r.lap.number = 1;
    r.lap.first_sample = 2;
    r.lap.last_sample = 13;
    r.lap.start_time_s = 11.25;
    r.lap.end_time_s = 23.75;
    r.lap.interpolated_time_s = 12.5;
    r.track.length_m = 100.0;
    return r;
}

GridLap grid_of(const LineDrive& d, double step) {
    auto g = build_lap_grid(d.samples, d.lap, d.track, step);
    EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error().debug());
    return g.ok() ? std::move(g).value() : GridLap{};
}

TEST(GridDistances, EndsExactlyAtLength) {
    struct Case {
        double length, step;
        std::vector<double> expected;
    } cases[] = {
        {10, 2, {0, 2, 4, 6, 8, 10}},
        {9, 2, {0, 2, 4, 6, 8, 9}},
        {10, 3, {0, 3, 6, 9, 10}},
        {10, 20, {0, 10}},
        // 0.3 / 0.1 rounds up to 3 points; 3 * 0.1 overshoots 0.3 and is replaced.
        {0.3, 0.1, {0, 0.1, 0.2, 0.3}},
    };
    for (const auto& c : cases) {
        auto d = grid_distances(c.length, c.step);
        ASSERT_TRUE(d.ok()) << c.length << " " << c.step;
        EXPECT_EQ(*d, c.expected) << c.length << " " << c.step;
    }
}

TEST(GridDistances, ComputedByMultiplicationNotSummation) {
    // Summing 0.1 a thousand times drifts; j * 0.1 does not.
    auto d = grid_distances(200.0, 0.1);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->size(), 2001u);
    EXPECT_EQ((*d)[1999], 1999.0 * 0.1);
    EXPECT_EQ(d->back(), 200.0);
}

// Every check in its order: each case also breaks the later checks, so the
// first failing check must decide.
TEST(BuildLapGrid, ErrorsInCheckOrder) {
    struct Case {
        const char* name;
        LapKind kind;
        std::optional<double> lap_time;
        double step, length;
        std::uint64_t last;
        GridError expected;
    } cases[] = {
        {"kind first", LapKind::OutLap, k_nan, 0, 0, 99, GridError::NotFull{LapKind::OutLap}},
        {"no time", LapKind::Full, std::nullopt, 0, 0, 99, GridError::NoLapTime{}},
        {"NaN time", LapKind::Full, k_nan, 0, 0, 99, GridError::NoLapTime{}},
        {"zero time", LapKind::Full, 0.0, 0, 0, 99, GridError::NoLapTime{}},
        {"step before length", LapKind::Full, 12.5, 0, 0, 99, GridError::InvalidStep{0}},
        {"negative step", LapKind::Full, 12.5, -1, 100, 99, GridError::InvalidStep{-1}},
        {"NaN step", LapKind::Full, 12.5, k_nan, 100, 99, GridError::InvalidStep{k_nan}},
        {"infinite step", LapKind::Full, 12.5, k_inf, 100, 99, GridError::InvalidStep{k_inf}},
        {"zero length", LapKind::Full, 12.5, 2, 0, 99, GridError::InvalidLength{0}},
        {"NaN length", LapKind::Full, 12.5, 2, k_nan, 99, GridError::InvalidLength{k_nan}},
        {"quotient exactly at the cap", LapKind::Full, 12.5, 0.001, 5000, 99,
         GridError::TooManyPoints{5000000, 5000000}},
        {"quotient below the cap passes", LapKind::Full, 12.5, 1, 4999999.5, 99,
         GridError::SamplesOutOfRange{2, 99, 17}},
        {"samples", LapKind::Full, 12.5, 2, 100, 17, GridError::SamplesOutOfRange{2, 17, 17}},
    };
    for (const auto& c : cases) {
        LineDrive d = line_drive();
        d.lap.kind = c.kind;
        d.lap.interpolated_time_s = c.lap_time;
        d.lap.last_sample = c.last;
        d.track.length_m = c.length;
        auto g = build_lap_grid(d.samples, d.lap, d.track, c.step);
        ASSERT_FALSE(g.ok()) << c.name;
        // NaN fields never compare equal, so compare the debug forms.
        EXPECT_EQ(g.error().debug(), c.expected.debug()) << c.name;
    }
}

TEST(BuildLapGrid, FirstSampleAfterLastIsOutOfRange) {
    LineDrive d = line_drive();
    d.lap.first_sample = 5;
    d.lap.last_sample = 4;
    auto g = build_lap_grid(d.samples, d.lap, d.track, 2);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), GridError(GridError::SamplesOutOfRange{5, 4, 17}));
}

TEST(GridError, TextsInBothLanguages) {
    struct Case {
        GridError error;
        const char* en;
        const char* pl;
    } cases[] = {
        {GridError::NotFull{LapKind::OutLap},
         "the distance grid is computed only for full laps, and this lap is an out lap",
         "siatkę dystansu liczy się tylko dla pełnych okrążeń, a to okrążenie jest wyjazdowe"},
        {GridError::NotFull{LapKind::Incomplete},
         "the distance grid is computed only for full laps, and this lap is incomplete",
         "siatkę dystansu liczy się tylko dla pełnych okrążeń, a to okrążenie jest niedokończone"},
        {GridError::NoLapTime{}, "the full lap has no finite interpolated time",
         "pełne okrążenie nie ma skończonego czasu z interpolacji"},
        {GridError::InvalidStep{2.0}, "the grid step must be a positive number, got 2",
         "krok siatki musi być dodatnią liczbą, podano 2"},
        {GridError::InvalidStep{k_nan}, "the grid step must be a positive number, got NaN",
         "krok siatki musi być dodatnią liczbą, podano NaN"},
        {GridError::InvalidLength{k_inf}, "the track length must be positive, got inf m",
         "długość toru musi być dodatnia, podano inf m"},
        {GridError::TooManyPoints{5000000, 5000000},
         "the grid would have 5000000 points (at most 5000000), increase the step",
         "siatka miałaby 5000000 punktów (najwyżej 5000000), zwiększ krok"},
        {GridError::SamplesOutOfRange{3, 9, 5},
         "lap samples 3\u20139 fall outside the trace of 5 samples",
         "próbki okrążenia 3\u20139 wychodzą poza ślad o 5 próbkach"},
        {GridError::OutOfMemory{4900001}, "not enough memory for a distance grid of 4900001 points",
         "za mało pamięci na siatkę dystansu o 4900001 punktach"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text_in(Language::En), c.en);
        EXPECT_EQ(c.error.text_in(Language::Pl), c.pl);
        EXPECT_EQ(c.error.texts(), (Bilingual{c.en, c.pl}));
    }
}

TEST(BuildLapGrid, AnchorsAndInterpolation) {
    LineDrive d = line_drive();
    GridLap g = grid_of(d, 2);
    ASSERT_EQ(g.distance_m.size(), 51u);
    EXPECT_EQ(g.step_m, 2);
    for (auto* col :
         {&g.time_s, &g.speed_ms, &g.throttle, &g.brake, &g.steering_rad, &g.rpm, &g.x_m, &g.y_m}) {
        EXPECT_EQ(col->size(), 51u);
    }
    EXPECT_EQ(g.gear.size(), 51u);
    EXPECT_EQ(g.distance_m.front(), 0.0);
    EXPECT_EQ(g.time_s.front(), 0.0);
    EXPECT_EQ(g.distance_m.back(), 100.0);
    EXPECT_EQ(g.time_s.back(), 12.5);
    for (std::size_t j = 0; j < g.distance_m.size(); ++j) {
        EXPECT_NEAR(g.time_s[j], g.distance_m[j] / 8, 1e-9) << j;
        EXPECT_NEAR(g.speed_ms[j], g.distance_m[j] + 100, 1e-9) << j;
    }
    // Row 0 lies between the pre-line sample (-2 m, gear 1) and the first lap
    // sample (6 m, gear 2), a quarter of the way: speed 100, gear 1. Up to the
    // first lap sample the grid interpolates from the start anchor, so the
    // gear changes past 3 m.
    EXPECT_NEAR(g.speed_ms[0], 100, 1e-9);
    EXPECT_EQ(g.gear[0], 1);
    EXPECT_EQ(g.gear[1], 1);
    EXPECT_EQ(g.gear[2], 2);
    // No coordinates in the samples: positions are NaN.
    EXPECT_TRUE(std::isnan(g.x_m[10]) && std::isnan(g.y_m[10]));
}

TEST(BuildLapGrid, LastSampleOfTableHasNoPostLinePoint) {
    LineDrive d = line_drive(14);  // the lap's last sample is the table's last
    GridLap g = grid_of(d, 2);
    ASSERT_FALSE(g.distance_m.empty());
    EXPECT_EQ(g.distance_m.back(), 100.0);
    EXPECT_EQ(g.time_s.back(), 12.5);
    // Beyond the last sample the end anchor carries that sample's values.
    EXPECT_EQ(g.speed_ms.back(), 194.0);
    EXPECT_NEAR(g.time_s[45], 90.0 / 8, 1e-9);
}

TEST(BuildLapGrid, NaNTimeAndBackwardSamplesAreSkipped) {
    LineDrive clean = line_drive();
    GridLap expected = grid_of(clean, 2);

    LineDrive nan_time = line_drive();
    nan_time.samples.session_time_s[6] = k_nan;
    LineDrive backwards = line_drive();
    // Samples 7 and 8 fall back behind sample 6 (138 m): both are dropped.
    backwards.samples.lap_dist_pct[7] = 0.37;
    backwards.samples.lap_dist_pct[8] = 0.30;
    for (const LineDrive* d : {&nan_time, &backwards}) {
        GridLap g = grid_of(*d, 2);
        ASSERT_EQ(g.distance_m.size(), expected.distance_m.size());
        for (std::size_t j = 0; j < g.distance_m.size(); ++j) {
            EXPECT_NEAR(g.time_s[j], expected.time_s[j], 1e-9) << j;
            EXPECT_NEAR(g.speed_ms[j], expected.speed_ms[j], 1e-9) << j;
        }
    }
}

TEST(BuildLapGrid, GeneratedLapRisesStrictlyAndEndsAtLapTime) {
    lap_synth::Plan plan;
    plan.dips = {{500, 20, 100}, {1800, 25, 150}};
    auto rec = lap_synth::drive(plan);
    const LapRecord& lap = rec.full_lap(1);
    auto g = build_lap_grid(rec.samples, lap, rec.session.track, 2.0);
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(g->distance_m.size(), 1501u);
    EXPECT_EQ(g->time_s.front(), 0.0);
    EXPECT_EQ(g->time_s.back(), *lap.interpolated_time_s);
    for (std::size_t j = 1; j < g->distance_m.size(); ++j) {
        ASSERT_GT(g->distance_m[j], g->distance_m[j - 1]);
        ASSERT_GT(g->time_s[j], g->time_s[j - 1]);
    }
    // The dip bottoms out at its centre; positions stay on the circle.
    EXPECT_NEAR(g->speed_ms[250], 30.0, 0.05);
    const double radius = plan.length_m / (2 * M_PI);
    for (std::size_t j = 0; j < g->distance_m.size(); j += 100) {
        EXPECT_NEAR(std::hypot(g->x_m[j], g->y_m[j]), radius, 0.5) << j;
    }
}

TEST(ReadTracePoint, EquirectangularMetres) {
    SampleTable t = new_sample_table(1);
    TrackInfo track;
    track.length_m = 1000;
    track.latitude_deg = 60.0;
    track.longitude_deg = 20.0;
    t.lat_deg[0] = 60.001;
    t.lon_deg[0] = 20.001;
    TracePoint p = read_trace_point(t, 0, 0.25, track);
    EXPECT_EQ(p.distance_m, 250.0);
    // One thousandth of a degree on a 6378137 m sphere: 111.319 m north,
    // half of that east at 60 degrees.
    EXPECT_NEAR(p.y_m, 111.31949079, 1e-6);
    EXPECT_NEAR(p.x_m, 55.65974540, 1e-6);
    t.lat_deg[0] = k_nan;
    EXPECT_TRUE(std::isnan(read_trace_point(t, 0, 0.25, track).y_m));
}

TEST(SampleGridAt, ClampsToTheGrid) {
    GridLap g;
    g.step_m = 10;
    g.distance_m = {0, 10, 20};
    g.time_s = {0, 1, 3};
    g.speed_ms = {10, 20, 30};
    g.throttle = g.brake = g.steering_rad = g.rpm = g.x_m = g.y_m = {0, 0, 0};
    g.gear = {2, 3, 4};

    auto below = sample_grid_at(g, -5);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->distance_m, 0);
    EXPECT_EQ(below->time_s, 0);
    auto above = sample_grid_at(g, 25);
    ASSERT_TRUE(above);
    EXPECT_EQ(above->distance_m, 20);
    EXPECT_EQ(above->time_s, 3);
    auto nan = sample_grid_at(g, k_nan);
    ASSERT_TRUE(nan);
    EXPECT_EQ(nan->distance_m, 0);
    auto half = sample_grid_at(g, 15);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->time_s, 2);
    EXPECT_EQ(half->speed_ms, 25);
    EXPECT_EQ(half->gear, 4);
    EXPECT_EQ(sample_grid_at(g, 14)->gear, 3);
    EXPECT_EQ(sample_grid_at(g, 10)->speed_ms, 20);
    EXPECT_FALSE(sample_grid_at(GridLap{}, 5));
}

TEST(InterpolateAt, ClampsAndInterpolates) {
    const std::vector<double> xs{0, 10};
    const std::vector<double> ys{0, 5};
    EXPECT_EQ(interpolate_at(xs, ys, 5), 2.5);
    EXPECT_EQ(interpolate_at(xs, ys, -3), 0);
    EXPECT_EQ(interpolate_at(xs, ys, 12), 5);
    EXPECT_EQ(interpolate_at(xs, ys, 10), 5);
    EXPECT_FALSE(interpolate_at(xs, ys, k_nan));
    EXPECT_FALSE(interpolate_at({}, {}, 1));
    // Only the common length counts.
    EXPECT_EQ(interpolate_at({0, 10, 20}, {0, 5}, 15), 5);
}

TEST(InterpolatePoints, EmptyAndEnds) {
    EXPECT_FALSE(interpolate_points({}, 1));
    TracePoint a, b;
    a.distance_m = 0;
    a.time_s = 0;
    a.gear = 1;
    b.distance_m = 10;
    b.time_s = 2;
    b.gear = 2;
    auto before = interpolate_points({a, b}, -4);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->distance_m, -4);
    EXPECT_EQ(before->time_s, 0);
    auto mid = interpolate_points({a, b}, 5);
    EXPECT_EQ(mid->time_s, 1);
    EXPECT_EQ(mid->gear, 2);  // a tie at one half takes the later point
}

// Several large grids at a tiny step can exhaust memory; that must end as an
// error value, not an exception or a crash.
TEST(BuildLapGrid, OutOfMemoryIsAnError) {
    SampleTable t = new_sample_table(3);
    t.session_time_s = {0, 50, 99};
    t.lap_dist_pct = {0, 0.5, 0.99};
    LapRecord lap;
    lap.kind = LapKind::Full;
    lap.last_sample = 2;
    lap.interpolated_time_s = 100;
    TrackInfo track;
    track.length_m = 1000000;  // 1000001 points at 1 m, about 76 MB of columns

    memory_cap::AddressSpaceCap cap(40u << 20);
    if (!cap.active()) GTEST_SKIP() << cap.skip_reason();
    auto g = build_lap_grid(t, lap, track, 1.0);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), GridError(GridError::OutOfMemory{1000001}));
}

}  // namespace
}  // namespace qel
