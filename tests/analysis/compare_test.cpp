/*
 * Checks compare_laps and readout_at on a synthetic three-lap recording whose speed changes are
 * known, so deltas, sector times and the theoretical best can be checked against hand-computed
 * values. The error tests build laps that break several rules at once, which pins down which check
 * comes first. The last test caps the address space to force an allocation failure.
 */
#include "analysis/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/lap_synth.h"
#include "analysis/memory_cap.h"

namespace qel {
namespace {

// Not-a-number, used for a track length and a lap time that must be rejected.
const double k_nan = std::numeric_limits<double>::quiet_NaN();

// A 3 km track in three equal sectors with a corner in the first and one in
// the last; the middle sector is a straight at 50 m/s. Lap 2 is 10 % slower
// over 800 m inside the middle sector, lap 3 5 % faster over the last one.
lap_synth::Plan three_sector_plan() {
    lap_synth::Plan plan;
    plan.length_m = 3000;
    plan.full_laps = 3;
    plan.dips = {{400, 20, 100}, {2400, 15, 120}};
    // 0, 1/3 and 2/3 of 3000 m give sector starts at 0, 1000 and 2000 m, so S2 runs from 1000 to
    // 2000 m.
    plan.sector_starts_pct = {0, 1.0 / 3, 2.0 / 3};
    // Lap 2 runs at 0.9 from 1100 to 1900 m, inside S2; lap 3 runs at 1.05 from 2000 to 3000 m,
    // the whole of S3.
    plan.slowdowns = {{2, 1100, 1900, 0.9}, {3, 2000, 3000, 1.05}};
    return plan;
}

struct Fixture {
    lap_synth::Recording rec = lap_synth::drive(three_sector_plan());
    LapRef ref1{"a.ibt", 1, std::nullopt};
    LapRef ref2{"a.ibt", 2, std::nullopt};
    LapRef ref3{"a.ibt", 3, std::nullopt};

    // Pairs the ref with the full lap of number ref.lap from the one recording, so every lap
    // shares the same session and samples.
    CompareLap lap(const LapRef& ref) const {
        return CompareLap{ref, rec.session, rec.samples, rec.full_lap(ref.lap)};
    }
};

Comparison compare_ok(const CompareLap& reference, std::vector<CompareLap> others,
                      const CompareOptions& options = {}) {
    auto c = compare_laps(reference, others, options);
    // EXPECT rather than ASSERT: a failure is reported, and the test carries on with an empty
    // Comparison whose size checks then fail.
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().debug());
    return c.ok() ? std::move(c).value() : Comparison{};
}

TEST(CompareLaps, LapWithItselfHasNoDifference) {
    Fixture f;
    // Runs once per language, since the hint text depends on options.hints.language.
    for (bool polish : {false, true}) {
        CompareOptions options;
        options.hints.language = polish ? Language::Pl : Language::En;
        Comparison c = compare_ok(f.lap(f.ref1), {f.lap(f.ref1)}, options);
        // The reference comes first in entries, so one compared lap makes two entries.
        ASSERT_EQ(c.entries.size(), 2u);
        ASSERT_EQ(c.corners.size(), 2u);
        const CompareEntry& e = c.entries[1];
        EXPECT_FALSE(e.is_reference);
        EXPECT_TRUE(
            std::all_of(e.delta_s.begin(), e.delta_s.end(), [](double d) { return d == 0; }));
        ASSERT_EQ(e.corner_comparisons.size(), c.corners.size());
        for (const CornerComparison& cc : e.corner_comparisons) {
            EXPECT_EQ(cc.time_delta_s, 0);
            EXPECT_EQ(cc.min_speed_delta_ms, 0);
            EXPECT_EQ(cc.hint, polish ? "bez różnicy" : "no difference");
        }
    }
}

TEST(CompareLaps, ReferenceAlone) {
    Fixture f;
    Comparison c = compare_ok(f.lap(f.ref1), {});
    ASSERT_EQ(c.entries.size(), 1u);
    const CompareEntry& e = c.entries[0];
    EXPECT_TRUE(e.is_reference);
    EXPECT_EQ(e.lap_ref, f.ref1);
    EXPECT_EQ(c.reference, f.ref1);
    EXPECT_EQ(c.track, f.rec.session.track);
    EXPECT_EQ(c.car.screen_name, "Test Car");
    // Default CompareOptions give a 2 m step; grid rows lie at 0, 2, 4 m and onward.
    EXPECT_EQ(c.step_m, 2.0);
    EXPECT_EQ(e.delta_s, std::vector<double>(e.grid.distance_m.size(), 0.0));
    EXPECT_TRUE(e.corner_comparisons.empty());
    EXPECT_EQ(e.corner_stats.size(), c.corners.size());
    // The lap time is taken from the lap record's interpolated time.
    EXPECT_EQ(e.lap_time_s, *f.rec.full_lap(1).interpolated_time_s);
    ASSERT_EQ(c.theoretical.sectors.size(), 3u);
    // With one lap, every sector's best is its own, so the theoretical total equals that lap's
    // total.
    EXPECT_EQ(c.theoretical.total_s, e.sectors.total_s);
}

TEST(CompareLaps, SlowerSectorShowsInDeltaAndSectors) {
    Fixture f;
    Comparison c = compare_ok(f.lap(f.ref1), {f.lap(f.ref2), f.lap(f.ref3)});
    ASSERT_EQ(c.entries.size(), 3u);
    const CompareEntry& slow = c.entries[1];
    EXPECT_EQ(slow.lap_ref, f.ref2);
    const std::vector<double>& d = slow.grid.distance_m;
    ASSERT_EQ(slow.delta_s.size(), d.size());
    ASSERT_EQ(d.size(), c.entries[0].grid.distance_m.size());

    // 800 m at 45 instead of 50 m/s.
    const double loss = 800.0 / 45 - 800.0 / 50;
    // The loss is 800/45 − 800/50 = 17.778 − 16 = 1.778 s. Row j lies at 2·j m: 550·2 = 1100 and
    // 950·2 = 1900.
    const std::size_t slow_from = 550, slow_to = 950;  // grid rows at 1100 m and 1900 m
    ASSERT_EQ(d[slow_from], 1100.0);
    ASSERT_EQ(d[slow_to], 1900.0);
    // Before the stretch the delta stays near zero, within it the delta rises at every row, and
    // after it the delta holds its final value; row 550 itself is left unchecked.
    for (std::size_t j = 0; j < d.size(); ++j) {
        if (j < slow_from) {
            EXPECT_NEAR(slow.delta_s[j], 0.0, 2e-4) << d[j];
        } else if (j > slow_from && j <= slow_to) {
            EXPECT_GT(slow.delta_s[j], slow.delta_s[j - 1]) << d[j];
        } else if (j > slow_to) {
            EXPECT_NEAR(slow.delta_s[j], slow.delta_s.back(), 2e-4) << d[j];
        }
    }
    // The whole loss shows at the finish line and in the difference between the lap times.
    EXPECT_NEAR(slow.delta_s.back(), loss, 1e-3);
    EXPECT_NEAR(slow.lap_time_s - c.entries[0].lap_time_s, loss, 1e-3);

    // The sector table: only S2 differs.
    const auto& ref_s = c.entries[0].sectors.sectors;
    const auto& slow_s = slow.sectors.sectors;
    ASSERT_EQ(slow_s.size(), 3u);
    EXPECT_NEAR(slow_s[0].time_s - ref_s[0].time_s, 0.0, 2e-4);
    EXPECT_NEAR(slow_s[1].time_s - ref_s[1].time_s, loss, 1e-3);
    EXPECT_NEAR(slow_s[2].time_s - ref_s[2].time_s, 0.0, 2e-4);

    // Theoretical best: the best time of every sector, summed; S3 from lap 3.
    ASSERT_EQ(c.theoretical.sectors.size(), 3u);
    double sum = -0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        double best = c.entries[0].sectors.sectors[k].time_s;
        // The minimum runs over all entries, the reference included.
        for (const CompareEntry& e : c.entries) best = std::min(best, e.sectors.sectors[k].time_s);
        // Exact equality: the theoretical sector time must be one of the entries' own sector
        // times.
        EXPECT_EQ(c.theoretical.sectors[k].sector.time_s, best) << k;
        sum += best;
    }
    EXPECT_EQ(c.theoretical.total_s, sum);
    // Lap 3 is 5 % faster over the whole of S3, so its S3 is the best.
    EXPECT_EQ(c.theoretical.sectors[2].lap_ref, f.ref3);
    // Lap 2 lost time in S2, so its S2 cannot be the best.
    EXPECT_NE(c.theoretical.sectors[1].lap_ref, f.ref2);
    EXPECT_LT(c.theoretical.total_s, c.entries[0].sectors.total_s);
    // Lap 3's S3 lowers the sum below both the reference and lap 2.
    EXPECT_LT(c.theoretical.total_s, c.entries[1].sectors.total_s);

    // Corner results follow the reference's corners one to one.
    for (const CompareEntry& e : c.entries) {
        EXPECT_EQ(e.corner_stats.size(), c.corners.size());
        if (!e.is_reference) {
            EXPECT_EQ(e.corner_comparisons.size(), c.corners.size());
        }
    }
    // One corner per dip, apex at its centre; the corners cover the lap, so
    // their time differences add up to the loss. Braking, minimum speed and
    // throttle are the same on both laps.
    ASSERT_EQ(c.corners.size(), 2u);
    EXPECT_NEAR(c.corners[0].apex_m, 400, 2.0);
    EXPECT_NEAR(c.corners[1].apex_m, 2400, 2.0);
    EXPECT_EQ(c.corners[0].start_m, 0);
    // Each corner ends where the next starts, and together they run from 0 to 3000 m, so the
    // corners share the lap between them.
    EXPECT_EQ(c.corners[1].start_m, c.corners[0].end_m);
    EXPECT_EQ(c.corners[1].end_m, 3000);
    ASSERT_EQ(slow.corner_comparisons.size(), 2u);
    EXPECT_NEAR(slow.corner_comparisons[0].time_delta_s + slow.corner_comparisons[1].time_delta_s,
                loss, 1e-3);
    for (const CornerComparison& cc : slow.corner_comparisons) {
        // Both laps drive the same dips, so braking and full-throttle points differ by less than 5
        // m and minimum speed by less than 0.1 m/s.
        ASSERT_TRUE(cc.brake_delta_m && cc.full_throttle_delta_m);
        EXPECT_LT(std::fabs(*cc.brake_delta_m), 5.0);
        EXPECT_LT(std::fabs(*cc.full_throttle_delta_m), 5.0);
        EXPECT_LT(std::fabs(cc.min_speed_delta_ms), 0.1);
        // Only a corner with at least 0.02 s of difference has its hint text checked.
        if (std::fabs(cc.time_delta_s) >= 0.02) {
            EXPECT_EQ(cc.hint.substr(0, 5), "loss ") << cc.hint;
        }
    }
}

TEST(CompareLaps, ErrorsInCheckOrder) {
    // Every case breaks more than one rule; the expected error names the check that runs first.
    Fixture f;
    SessionInfo other_config = f.rec.session;
    other_config.track.config_name = "Short";
    SessionInfo other_case = f.rec.session;
    other_case.track.config_name = "short";
    SessionInfo longer = f.rec.session;
    // Half a metre longer, enough to fail the exact length check.
    longer.track.length_m = 3000.5;
    SessionInfo nan_length = f.rec.session;
    nan_length.track.length_m = k_nan;

    LapRecord out_lap = f.rec.laps.front();
    LapRecord no_time = f.rec.full_lap(2);
    // A NaN lap time makes the grid of that lap fail with NoLapTime.
    no_time.interpolated_time_s = k_nan;
    const LapRef b{"b.ibt", 3, std::nullopt};
    const LapRef c{"c.ibt", 7, 2u};
    const LapRef& a = f.ref1;
    const LapRecord& lap1 = f.rec.full_lap(1);
    const SessionInfo& same = f.rec.session;
    const SampleTable& samples = f.rec.samples;

    CompareLap good{a, same, samples, lap1};
    CompareLap ref_out{a, same, samples, out_lap};
    CompareLap b_out{b, same, samples, out_lap};
    CompareLap b_config{b, other_config, samples, lap1};
    CompareLap b_case{b, other_case, samples, lap1};
    CompareLap c_config{c, other_config, samples, lap1};
    CompareLap b_longer{b, longer, samples, lap1};
    CompareLap b_no_time{b, same, samples, no_time};
    CompareOptions zero_step;
    // A zero step fails grid building, which shows whether grids are built before the other
    // checks.
    zero_step.step_m = 0;

    // Cases 3 and 4 together show that the checks go lap by lap: b_out before c_config gives
    // NotFull, while c_config before b_out gives DifferentTrack. zero_step would fail the
    // reference grid, so case 4 also shows that every lap's kind, track and length come before any
    // grid.
    struct Case {
        const char* name;
        CompareLap reference;
        std::vector<CompareLap> others;
        CompareOptions options;
        CompareError expected;
    } cases[] = {
        {"too many laps first",
         ref_out,
         {b_out, b_config, b_longer, b_out},
         {},
         CompareError::TooManyLaps{4, 3}},
        {"reference kind next", ref_out, {b_config}, {}, CompareError::NotFull{a, LapKind::OutLap}},
        {"first wrong lap in order",
         good,
         {good, b_out, c_config},
         {},
         CompareError::NotFull{b, LapKind::OutLap}},
        {"kind, track and length before any grid",
         good,
         {c_config, b_out},
         zero_step,
         CompareError::DifferentTrack{TrackMismatch{c, "Test Ring (Short)", a, "Test Ring"}}},
        {"configuration case counts",
         good,
         {b_case},
         {},
         CompareError::DifferentTrack{TrackMismatch{b, "Test Ring (short)", a, "Test Ring"}}},
        {"length compared exactly",
         good,
         {b_longer},
         {},
         CompareError::DifferentLength{b, 3000.5, 3000}},
        {"reference grid",
         good,
         {b_no_time},
         zero_step,
         CompareError::Grid{a, GridError::InvalidStep{0}}},
        {"other grid", good, {good, b_no_time}, {}, CompareError::Grid{b, GridError::NoLapTime{}}},
    };
    for (const auto& k : cases) {
        auto r = compare_laps(k.reference, k.others, k.options);
        ASSERT_FALSE(r.ok()) << k.name;
        EXPECT_EQ(r.error(), k.expected) << k.name << ": " << r.error().debug();
    }

    // Not-a-number never equals anything, not even itself.
    CompareLap ref_nan{a, nan_length, samples, lap1};
    CompareLap b_nan{b, nan_length, samples, lap1};
    // Even with the same session on both sides, NaN lengths never compare equal, so
    // DifferentLength is reported.
    auto r = compare_laps(ref_nan, std::vector<CompareLap>{b_nan}, {});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(std::holds_alternative<CompareError::DifferentLength>(r.error().value));
}

TEST(CompareError, TextsInBothLanguages) {
    // The texts show NaN as NaN and −∞ as -inf, and a LapRef with an occurrence as
    // source:lap#occurrence.
    const LapRef a{"a.ibt", 1, std::nullopt};
    const LapRef b{"b.ibt", 3, std::nullopt};
    struct Case {
        CompareError error;
        const char* en;
        const char* pl;
    } cases[] = {
        {CompareError::TooManyLaps{4, 3},
         "too many laps to compare: 4, at most 3 besides the reference",
         "za dużo okrążeń do porównania: 4, najwyżej 3 oprócz referencji"},
        {CompareError::NotFull{LapRef{"b.ibt", 5, 2u}, LapKind::OutLap},
         "lap b.ibt:5#2 is not full (out lap)", "okrążenie b.ibt:5#2 nie jest pełne (wyjazdowe)"},
        {CompareError::DifferentTrack{TrackMismatch{b, "Ring (GP)", a, "Ring (Short)"}},
         "lap b.ibt:3 is from track Ring (GP), but the reference a.ibt:1 is from track Ring "
         "(Short); only laps from the same track can be compared",
         "okrążenie b.ibt:3 jest z toru Ring (GP), a referencja a.ibt:1 z toru Ring (Short); "
         "porównać można tylko okrążenia z tego samego toru"},
        {CompareError::DifferentLength{b, 5000.5, 5000},
         "lap b.ibt:3 has a 5000.5 m track, but the reference lap has 5000 m",
         "okrążenie b.ibt:3 ma tor o długości 5000.5 m, a referencja 5000 m"},
        {CompareError::DifferentLength{b, k_nan, -INFINITY},
         "lap b.ibt:3 has a NaN m track, but the reference lap has -inf m",
         "okrążenie b.ibt:3 ma tor o długości NaN m, a referencja -inf m"},
        {CompareError::Grid{a, GridError::InvalidStep{0}},
         "lap a.ibt:1: the grid step must be a positive number, got 0",
         "okrążenie a.ibt:1: krok siatki musi być dodatnią liczbą, podano 0"},
        {CompareError::Delta{b, DeltaError::DifferentGrids{1501, 1001, 2, 3}},
         "lap b.ibt:3: the distance grids differ: reference 1501 points every 2 m, compared 1001 "
         "points every 3 m",
         "okrążenie b.ibt:3: siatki dystansu się różnią: referencja 1501 punktów co 2 m, "
         "porównywane 1001 punktów co 3 m"},
        {CompareError::Delta{b, DeltaError::BrokenGrid{10, 9}},
         "lap b.ibt:3: the grid has 10 distance points but 9 time points",
         "okrążenie b.ibt:3: siatka ma 10 punktów dystansu, a 9 punktów czasu"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.texts(), (Bilingual{c.en, c.pl}));
    }
    // A DeltaError on its own has no lap prefix; CompareError::Delta puts "lap b.ibt:3: " in front
    // of it.
    EXPECT_EQ(DeltaError(DeltaError::BrokenGrid{10, 9}).texts().en,
              "the grid has 10 distance points but 9 time points");
}

TEST(CompareError, DebugForms) {
    const LapRef a{"a.ibt", 1, std::nullopt};
    const LapRef b{"b.ibt", 3, 2u};
    // The debug form quotes strings with escaped quotes and shows occurrence as Some(2) or None.
    EXPECT_EQ(
        CompareError(CompareError::DifferentTrack{TrackMismatch{b, "R \"x\"", a, "R"}}).debug(),
        "DifferentTrack(TrackMismatch { lap_ref: LapRef { source: \"b.ibt\", lap: 3, "
        "occurrence: Some(2) }, track: \"R \\\"x\\\"\", reference: LapRef { source: "
        "\"a.ibt\", lap: 1, occurrence: None }, reference_track: \"R\" })");
    EXPECT_EQ(
        CompareError(CompareError::Grid{a, GridError::TooManyPoints{5000000, 5000000}}).debug(),
        "Grid { lap_ref: LapRef { source: \"a.ibt\", lap: 1, occurrence: None }, error: "
        "TooManyPoints { points: 5000000, max: 5000000 } }");
    EXPECT_EQ(DeltaError(DeltaError::BrokenGrid{3, 2}).debug(),
              "BrokenGrid { points: 3, times: 2 }");
}

TEST(CompareError, TrackLabelFallsBackToName) {
    Fixture f;
    SessionInfo other = f.rec.session;
    other.track.id = 7;
    // An empty display_name makes the track label fall back to name, so the text shows oldring.
    other.track.display_name = "";
    other.track.name = "oldring";
    const LapRef b{"b.ibt", 3, std::nullopt};
    auto r = compare_laps(
        f.lap(f.ref1), std::vector<CompareLap>{{b, other, f.rec.samples, f.rec.full_lap(1)}}, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text_in(Language::En),
              "lap b.ibt:3 is from track oldring, but the reference a.ibt:1 is from track Test "
              "Ring; only laps from the same track can be compared");
}

TEST(ReadoutAt, ClampsAtBothEnds) {
    Fixture f;
    Comparison c = compare_ok(f.lap(f.ref1), {f.lap(f.ref2)});
    const double length = 3000;
    // A negative or NaN distance clamps to the start, where distance, time and delta are all zero.
    for (double at : {-10.0, k_nan}) {
        auto rows = readout_at(c, at);
        ASSERT_EQ(rows.size(), 2u);
        for (const ReadoutRow& r : rows) {
            EXPECT_EQ(r.distance_m, 0.0);
            EXPECT_EQ(r.time_s, 0.0);
            EXPECT_EQ(r.delta_s, 0.0);
        }
    }
    // A distance far past 3000 m clamps to the finish, giving each entry's lap time and last
    // delta.
    auto end = readout_at(c, 1e9);
    ASSERT_EQ(end.size(), 2u);
    EXPECT_TRUE(end[0].is_reference);
    EXPECT_EQ(end[0].lap_ref, f.ref1);
    EXPECT_EQ(end[1].lap_ref, f.ref2);
    EXPECT_FALSE(end[1].is_reference);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(end[i].distance_m, length);
        EXPECT_EQ(end[i].time_s, c.entries[i].lap_time_s);
        EXPECT_EQ(end[i].delta_s, c.entries[i].delta_s.back());
    }
    // Inside the lap: the grid row and a delta between the rows around it.
    auto mid = readout_at(c, 1501.0);
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_EQ(mid[1].distance_m, 1501.0);
    const auto& dl = c.entries[1].delta_s;
    EXPECT_GT(mid[1].delta_s, dl[750]);
    EXPECT_LT(mid[1].delta_s, dl[751]);
    // The speed matches sampling that entry's grid directly at the same distance.
    EXPECT_EQ(mid[1].speed_ms, sample_grid_at(c.entries[1].grid, 1501.0)->speed_ms);

    // An entry without grid points gives no row.
    c.entries[1].grid = GridLap{};
    // With the compared entry's grid emptied, only the reference row is left.
    EXPECT_EQ(readout_at(c, 100).size(), 1u);
}

// Four laps at a tiny step may not fit in memory: the comparison must end
// with an error value naming the lap it could not hold.
TEST(CompareLaps, OutOfMemoryIsAnError) {
    // Three samples at 0, 50 and 99 s, spanning 0 to 0.99 of the lap, make a full lap of 100 s.
    SampleTable t = new_sample_table(3);
    t.session_time_s = {0, 50, 99};
    t.lap_dist_pct = {0, 0.5, 0.99};
    LapRecord lap;
    lap.kind = LapKind::Full;
    lap.last_sample = 2;
    lap.interpolated_time_s = 100;
    SessionInfo session;
    session.track.length_m = 1000000;  // 1000001 points at 1 m, about 76 MB per grid
    const LapRef a{"a.ibt", 1, std::nullopt};
    const LapRef b{"b.ibt", 1, std::nullopt};
    CompareOptions options;
    // 1000000 m at 1 m steps gives 1000001 points per grid, the count in the expected error.
    options.step_m = 1.0;

    // Room for the reference (grid, delta and the corner smoothing: about
    // 100 MB at its peak), not for a second grid on top.
    memory_cap::AddressSpaceCap cap(130u << 20);
    // The cap of 130u << 20 bytes, 130 MiB, applies only where it can be set; elsewhere the test
    // is skipped.
    if (!cap.active()) GTEST_SKIP() << cap.skip_reason();
    auto r =
        compare_laps(CompareLap{a, session, t, lap},
                     std::vector<CompareLap>{{b, session, t, lap}, {b, session, t, lap}}, options);
    ASSERT_FALSE(r.ok());
    // The reference fits, so the error names b, the first compared lap, whose grid could not be
    // allocated.
    EXPECT_EQ(r.error(), CompareError(CompareError::Grid{b, GridError::OutOfMemory{1000001}}));
}

}  // namespace
}  // namespace qel
