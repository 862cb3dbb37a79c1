// Lap detection over one hour of driving at 60 Hz (216,000 samples): 90 s
// laps with a pit start, official lap times shown one second after each
// crossing, a few incidents and off-track excursions. Reports samples per
// second.
#include <benchmark/benchmark.h>

#include "analysis/lap_detection.h"
#include "support/sample_drive.h"

namespace qel {
namespace {

SampleDrive one_hour_drive() {
    DrivePlan plan;
    plan.rate_hz = 60.0;
    plan.lap_time_s = 90.0;
    plan.start_pct = 0.95;
    plan.start_lap = 0;
    plan.samples = 216000;
    plan.official_after_s = 1.0;
    SampleDrive drive = make_sample_drive(plan);
    SampleTable& t = drive.table;
    for (int k = 0; k < 120; ++k) {
        t.track_surface[k] = 2;
        t.on_pit_road[k] = true;
    }
    for (std::size_t m = 0; m < drive.crossing_samples.size(); m += 3) {
        const std::uint64_t at = drive.crossing_samples[m] + 2000;
        for (std::uint64_t k = at; k < at + 40 && k < t.track_surface.size(); ++k)
            t.track_surface[k] = 1;
        for (std::uint64_t k = at; k < t.incident_count.size(); ++k) t.incident_count[k] += 1;
    }
    return drive;
}

void BM_DetectLapsOneHour(benchmark::State& state) {
    const SampleDrive drive = one_hour_drive();
    const LapDetectOptions options;
    const std::uint64_t n = sample_table_len(drive.table);
    for (auto _ : state) {
        std::vector<LapRecord> laps = detect_laps(drive.table, options);
        benchmark::DoNotOptimize(laps.data());
        benchmark::ClobberMemory();
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["laps"] = static_cast<double>(detect_laps(drive.table, options).size());
}
BENCHMARK(BM_DetectLapsOneHour)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
