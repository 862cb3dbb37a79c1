/*
 * Tests how sector_bounds turns a track's sector start fractions into metre ranges, how
 * lap_sectors times those ranges on a grid built from a lap_synth recording, and how best_sectors
 * picks the fastest measured time for each sector across laps. Cases cover filtering, sorting and
 * merging of starts, an empty grid, ties and an empty sum.
 */
#include "analysis/sectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/lap_synth.h"

namespace qel {
namespace {

const double k_nan = std::numeric_limits<double>::quiet_NaN();

using Bounds = std::vector<std::pair<double, double>>;

// Every caller also passes 3000 m as the length, so each bound is its start fraction times 3000.
TrackInfo track_with(std::vector<double> starts) {
    TrackInfo t;
    t.length_m = 3000;
    t.sector_starts_pct = std::move(starts);
    return t;
}

// A zero start is added when missing, and starts below 0, at or above 1, or NaN are dropped: {1.0,
// 1.5, -0.1, NaN, 0.5} keeps only 0.5 and gives {0, 1500}, {1500, 3000}.
TEST(SectorBounds, FilterSortAndMerge) {
    struct Case {
        const char* name;
        std::vector<double> starts;
        Bounds expected;
    } cases[] = {
        {"no starts", {}, {{0, 3000}}},
        {"three",
         {0, 0.33, 0.66},
         {{0, 0.33 * 3000}, {0.33 * 3000, 0.66 * 3000}, {0.66 * 3000, 3000}}},
        {"unsorted",
         {0.66, 0, 0.33},
         {{0, 0.33 * 3000}, {0.33 * 3000, 0.66 * 3000}, {0.66 * 3000, 3000}}},
        {"zero missing", {0.25, 0.5}, {{0, 750}, {750, 1500}, {1500, 3000}}},
        {"out of range and NaN dropped", {1.0, 1.5, -0.1, k_nan, 0.5}, {{0, 1500}, {1500, 3000}}},
        {"duplicate", {0.5, 0.5}, {{0, 1500}, {1500, 3000}}},
        {"within 1e-9 m merged", {0.5, 0.5 + 1e-13}, {{0, 1500}, {1500, 3000}}},
        {"tiny first start keeps its own sector",
         {1e-12},
         {{0, 1e-12 * 3000}, {1e-12 * 3000, 3000}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sector_bounds(track_with(c.starts), 3000), c.expected) << c.name;
    }
}

// -0.0 compares equal to 0.0, so both merge with the added zero into one sector starting at 0.
TEST(SectorBounds, NegativeZeroStartGetsNoSecondZero) {
    auto b = sector_bounds(track_with({-0.0, 0.0, 0.5}), 3000);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].first, 0.0);
    EXPECT_EQ(b[1].first, 1500.0);
}

TEST(LapSectors, SectorTimesAddUpToTheLapTime) {
    lap_synth::Plan plan;
    // The dips span 300–500 m and 2080–2320 m, inside the first and third thirds, which leaves the
    // 1000–2000 m sector at top speed.
    plan.dips = {{400, 20, 100}, {2200, 15, 120}};
    plan.sector_starts_pct = {0, 1.0 / 3, 2.0 / 3};
    auto rec = lap_synth::drive(plan);
    auto grid = build_lap_grid(rec.samples, rec.full_lap(1), rec.session.track, 2.0);
    ASSERT_TRUE(grid.ok());
    LapRef ref{"a.ibt", 1, std::nullopt};
    LapSectors s = lap_sectors(*grid, rec.session.track, ref);
    EXPECT_EQ(s.lap_ref, ref);
    ASSERT_EQ(s.sectors.size(), 3u);
    EXPECT_EQ(s.sectors[0].start_m, 0);
    EXPECT_EQ(s.sectors[2].end_m, 3000);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.sectors[i].index, i);
    // The straight middle sector takes 1000 m / 50 m/s.
    EXPECT_NEAR(s.sectors[1].time_s, 20.0, 1e-6);
    EXPECT_NEAR(s.total_s, *rec.full_lap(1).interpolated_time_s, 1e-9);
}

// Bounds still come from the track, so the sector count holds and only the times are NaN.
TEST(LapSectors, EmptyGridGivesNaNTimes) {
    LapSectors s = lap_sectors(GridLap{}, track_with({0, 0.5}), LapRef{"a", 1, {}});
    ASSERT_EQ(s.sectors.size(), 2u);
    EXPECT_EQ(s.sectors[1].end_m, 3000);
    EXPECT_TRUE(std::isnan(s.sectors[0].time_s));
    EXPECT_TRUE(std::isnan(s.total_s));
}

// Sector i spans [100 i, 100 (i + 1)) metres with the given time.
LapSectors sectors_of(const char* source, std::vector<double> times) {
    LapSectors s;
    s.lap_ref = LapRef{source, 1, std::nullopt};
    for (std::size_t i = 0; i < times.size(); ++i) {
        s.sectors.push_back(Sector{i, 100.0 * i, 100.0 * (i + 1), times[i]});
    }
    return s;
}

TEST(BestSectors, TiesKeepTheEarlierLapAndUnmeasuredSectorsAreLeftOut) {
    std::vector<LapSectors> lists{
        sectors_of("a", {10.0, 12.0, k_nan, 9.0}),
        sectors_of("b", {10.0, 11.5, k_nan}),  // the shortest list decides the count
        sectors_of("c", {k_nan, 11.5, k_nan, 1.0}),
    };
    // The shortest list gives three sectors, and sector 2 is NaN in every list and is dropped.
    // Sector 0 ties a and b at 10.0, sector 1 ties b and c at 11.5, and the total is 10 + 11.5 =
    // 21.5.
    TheoreticalBest best = best_sectors(lists);
    ASSERT_EQ(best.sectors.size(), 2u);
    EXPECT_EQ(best.sectors[0].lap_ref.source, "a");  // tie with b
    EXPECT_EQ(best.sectors[0].sector.index, 0u);
    EXPECT_EQ(best.sectors[1].lap_ref.source, "b");  // tie with c
    EXPECT_EQ(best.sectors[1].sector.time_s, 11.5);
    EXPECT_EQ(best.total_s, 21.5);
}

TEST(BestSectors, NothingMeasuredSumsToNegativeZero) {
    TheoreticalBest none = best_sectors({});
    EXPECT_TRUE(none.sectors.empty());
    EXPECT_EQ(none.total_s, 0.0);
    // -0.0 equals 0.0 under ==, so only signbit shows the sign of the empty sum.
    EXPECT_TRUE(std::signbit(none.total_s));
    TheoreticalBest all_nan = best_sectors({sectors_of("a", {k_nan})});
    EXPECT_TRUE(all_nan.sectors.empty());
    EXPECT_TRUE(std::signbit(all_nan.total_s));
}

}  // namespace
}  // namespace qel
