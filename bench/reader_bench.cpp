// Reader throughput: open a generated one-hour recording on disk (216,000
// records of about 1 KB, the twenty standard channels among about 250),
// parse its headers and read its sample table through the record stream.
// Reported as file bytes per second; the file stays in the page cache, so
// this is the reader's own cost plus the copy out of the cache.
//
// Each iteration builds a new sample table of about 27 MB. With the C
// library's default settings such a block is mapped fresh and returned to
// the system when freed, so every iteration also pays the first-touch page
// faults of the table (what a one-shot command pays once). The `WarmHeap`
// run keeps freed memory in the heap and so measures the reading alone. The
// `BufferKiB` runs read the table with other stream buffer sizes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "support/drive.h"
#include "support/ibt_writer.h"
#include "telemetry/ibt_file.h"
#include "telemetry/sample_table_reader.h"

namespace qel {
namespace {

constexpr std::uint64_t k_hour_records = 216000;

// Written once per process: the benchmark functions run several times.
const std::filesystem::path& hour_recording() {
    static TempDir dir;
    static const std::filesystem::path path = [] {
        std::filesystem::path p = dir / "hour.ibt";
        write_drive_file(hour_drive_spec(), p);
        return p;
    }();
    return path;
}

void open_and_read(benchmark::State& state, std::size_t buffer_len) {
    const std::filesystem::path& path = hour_recording();
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        auto file = open_ibt(path);
        if (!file.ok()) {
            state.SkipWithError(file.error().display().c_str());
            return;
        }
        const IbtRecordStream records(*file, buffer_len);
        auto table = read_sample_table(file->channel_table, records);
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
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_OpenAndReadSampleTable(benchmark::State& state) {
    open_and_read(state, IbtRecordStream::k_default_buffer_len);
}
BENCHMARK(BM_OpenAndReadSampleTable)->Unit(benchmark::kMillisecond);

void BM_OpenAndReadSampleTable_WarmHeap(benchmark::State& state) {
#if defined(__GLIBC__)
    // Large blocks from the heap instead of fresh mappings, and no trimming.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    open_and_read(state, IbtRecordStream::k_default_buffer_len);
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}
BENCHMARK(BM_OpenAndReadSampleTable_WarmHeap)->Unit(benchmark::kMillisecond);

void BM_BufferKiB(benchmark::State& state) {
    open_and_read(state, static_cast<std::size_t>(state.range(0)) * 1024);
}
BENCHMARK(BM_BufferKiB)
    ->Unit(benchmark::kMillisecond)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384);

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
