// Reader throughput: parse a generated one-hour recording held in memory
// (216,000 records of about 1 KB, the twenty standard channels among about
// 250) and read its sample table. Reported as file bytes per second.
//
// The file bytes are handed to the parser and taken back from the parsed
// file after each iteration, so no iteration copies the recording.
//
// Each iteration builds a new sample table of about 27 MB. With the C
// library's default settings such a block is mapped fresh and returned to
// the system when freed, so every iteration also pays the first-touch page
// faults of the table (what a one-shot command pays once). The `WarmHeap`
// run keeps freed memory in the heap and so measures the reading alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "support/drive.h"
#include "telemetry/ibt_file.h"
#include "telemetry/sample_table_reader.h"

namespace qel {
namespace {

constexpr std::uint64_t k_hour_records = 216000;

// Generated once per process: the benchmark function runs several times.
FileBytes& hour_recording() {
    static FileBytes bytes = [] {
        Drive drive = make_drive(hour_drive_spec());
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[drive.bytes.size()]);
        std::memcpy(data.get(), drive.bytes.data(), drive.bytes.size());
        return FileBytes(std::move(data), drive.bytes.size());
    }();
    return bytes;
}

void parse_and_read(benchmark::State& state) {
    FileBytes& bytes = hour_recording();
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (auto _ : state) {
        auto file = parse_ibt(std::move(bytes));
        if (!file.ok()) {
            state.SkipWithError(file.error().display().c_str());
            return;
        }
        auto table = read_ibt_samples(*file);
        if (!table.ok()) {
            state.SkipWithError(table.error().display().c_str());
            return;
        }
        if (file->record_count != k_hour_records || sample_table_len(*table) != k_hour_records ||
            !table->missing_channels.empty()) {
            state.SkipWithError("the generated recording is not the one-hour recording");
            return;
        }
        benchmark::DoNotOptimize(table->session_time_s.data());
        state.counters["channels"] = static_cast<double>(file->channel_table.channels.size());
        state.counters["record_len"] = static_cast<double>(file->buf_len);
        bytes = std::move(file->bytes);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_ParseAndReadSampleTable(benchmark::State& state) { parse_and_read(state); }
BENCHMARK(BM_ParseAndReadSampleTable)->Unit(benchmark::kMillisecond);

void BM_ParseAndReadSampleTable_WarmHeap(benchmark::State& state) {
#if defined(__GLIBC__)
    // Large blocks from the heap instead of fresh mappings, and no trimming.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    parse_and_read(state);
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}
BENCHMARK(BM_ParseAndReadSampleTable_WarmHeap)->Unit(benchmark::kMillisecond);

// Generating the recording itself (test support): should take seconds at most.
void BM_GenerateHourRecording(benchmark::State& state) {
    std::int64_t size = 0;
    for (auto _ : state) {
        Drive drive = make_drive(hour_drive_spec());
        benchmark::DoNotOptimize(drive.bytes.data());
        size = static_cast<std::int64_t>(drive.bytes.size());
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_GenerateHourRecording)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace qel
