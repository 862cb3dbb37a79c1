// Comparison of four full laps (a reference and three others) of a 5 km
// track sampled at 60 Hz: grids, delta, sectors, corners and hints. Reported
// per comparison; divide by four for the cost per lap.
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/compare.h"
#include "analysis/lap_synth.h"

namespace qel {
namespace {

const lap_synth::Recording& recording() {
    static const lap_synth::Recording rec = [] {
        lap_synth::Plan plan;
        plan.length_m = 5000;
        plan.top_speed_ms = 70;
        plan.full_laps = 4;
        plan.sector_starts_pct = {0, 0.3, 0.65};
        for (int i = 0; i < 12; ++i) {
            plan.dips.push_back({200.0 + 400.0 * i, 15.0 + 2.0 * (i % 5), 60.0 + 10.0 * (i % 3)});
        }
        plan.slowdowns = {{2, 1000, 1600, 0.97}, {3, 3000, 3500, 1.02}, {4, 200, 4800, 0.99}};
        return lap_synth::drive(plan);
    }();
    return rec;
}

void compare_four_laps(benchmark::State& state) {
    const lap_synth::Recording& rec = recording();
    const LapRef refs[4] = {{"a.ibt", 1, {}}, {"a.ibt", 2, {}}, {"a.ibt", 3, {}}, {"a.ibt", 4, {}}};
    const CompareLap reference{refs[0], rec.session, rec.samples, rec.full_lap(1)};
    const std::vector<CompareLap> others{
        {refs[1], rec.session, rec.samples, rec.full_lap(2)},
        {refs[2], rec.session, rec.samples, rec.full_lap(3)},
        {refs[3], rec.session, rec.samples, rec.full_lap(4)},
    };
    CompareOptions options;
    options.step_m = static_cast<double>(state.range(0)) / 1000.0;
    for (auto _ : state) {
        auto c = compare_laps(reference, others, options);
        if (!c.ok()) {
            state.SkipWithError(c.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(c);
    }
    state.counters["points"] = static_cast<double>(5000000 / state.range(0) + 1);
    state.counters["laps"] = 4;
}

// Step in millimetres: the default 2 m, and 1 m.
BENCHMARK(compare_four_laps)->Arg(2000)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
