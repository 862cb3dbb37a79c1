// Lap file throughput: the laps of a generated one-hour recording at 60 Hz
// (about 40 laps of 90 s, read through the .ibt reader and lap detection and
// cut with one sample of margin as the import does) encoded to .lap bytes,
// and those bytes decoded strictly (checksum, header, every column).
// Reported as .lap bytes per second each way; `lap_bytes` is the size of a
// typical full lap's file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "analysis/lap_detection.h"
#include "library/lap_file.h"
#include "library/lap_id.h"
#include "library/sample_slice.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "telemetry/recording_reader.h"

namespace qel {
namespace {

struct HourLaps {
    std::vector<LapFile> laps;
    std::vector<std::vector<std::uint8_t>> files;
    std::uint64_t bytes = 0;
    std::uint64_t full_lap_bytes = 0;  // median over the full laps
};

// Generated once per process: the benchmark functions run several times.
const HourLaps& hour_laps() {
    static const HourLaps laps = [] {
        HourLaps out;
        TempDir dir;
        const auto path = dir / "hour_2024-03-09_14-05-59.ibt";
        write_drive_file(hour_drive_spec(), path);
        auto recording = read_recording_in(Language::En, path);
        if (!recording) throw std::runtime_error("the one-hour recording does not read");
        const SampleTable& samples = recording->samples;
        const std::uint64_t n = sample_table_len(samples);
        std::vector<std::uint64_t> full_sizes;
        for (const LapRecord& lap : detect_laps(samples, LapDetectOptions{})) {
            LapFile f;
            f.session = recording->session;
            f.slice_start = lap.first_sample > 0 ? lap.first_sample - 1 : 0;
            f.samples = slice_samples(samples, f.slice_start, std::min(lap.last_sample + 1, n - 1));
            f.lap = lap;
            f.lap.first_sample -= f.slice_start;
            f.lap.last_sample -= f.slice_start;
            f.id = lap_id(f.session, lap);
            f.source = {path, 0, 0, n};
            auto bytes = encode_lap_file(f);
            if (!bytes) throw std::runtime_error(bytes.error().en);
            out.bytes += bytes->size();
            if (lap.kind == LapKind::Full) full_sizes.push_back(bytes->size());
            out.files.push_back(std::move(*bytes));
            out.laps.push_back(std::move(f));
        }
        std::sort(full_sizes.begin(), full_sizes.end());
        if (!full_sizes.empty()) out.full_lap_bytes = full_sizes[full_sizes.size() / 2];
        return out;
    }();
    return laps;
}

void report(benchmark::State& state, const HourLaps& laps) {
    state.counters["bytes_per_s"] = benchmark::Counter(
        static_cast<double>(laps.bytes) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    state.counters["laps"] = static_cast<double>(laps.laps.size());
    state.counters["lap_bytes"] = static_cast<double>(laps.full_lap_bytes);
}

void BM_EncodeHourLaps(benchmark::State& state) {
    const HourLaps& laps = hour_laps();
    for (auto _ : state) {
        for (const LapFile& f : laps.laps) {
            auto bytes = encode_lap_file(f);
            benchmark::DoNotOptimize(bytes);
        }
    }
    report(state, laps);
}
BENCHMARK(BM_EncodeHourLaps)->Unit(benchmark::kMillisecond);

void BM_DecodeHourLaps(benchmark::State& state) {
    const HourLaps& laps = hour_laps();
    for (auto _ : state) {
        for (const auto& file : laps.files) {
            auto lap = parse_lap_file(file);
            if (!lap) {
                state.SkipWithError(lap.error().en.c_str());
                return;
            }
            benchmark::DoNotOptimize(lap);
        }
    }
    report(state, laps);
}
BENCHMARK(BM_DecodeHourLaps)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
