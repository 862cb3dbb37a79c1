// Library throughput:
// - rebuilding index.json from 2,000 .lap files (50 recordings of about 40
//   laps each, cut from a generated one-hour drive at 60 Hz as the import
//   cuts them), warm cache: every file read and checked in full (checksum,
//   header, every column). Reported as .lap bytes per second.
// - the grouped listing of an index of 20,000 laps in 700 recordings that is
//   already loaded (no filter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "analysis/lap_detection.h"
#include "library/index_rebuild.h"
#include "library/lap_file.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/library_listing.h"
#include "library/library_lock.h"
#include "library/sample_slice.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "telemetry/recording_reader.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The generator stops at exactly this many .lap files, even partway through a copy of the
// recording, and the rebuild benchmark checks the rebuilt lap count against it.
constexpr std::size_t k_rebuild_files = 2000;

// Owns the temporary folder holding the .ibt and the lib/laps tree; bytes is the sum of the
// encoded file sizes and feeds the rate counter.
struct LapLibrary {
    TempDir dir;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// Generated once per process: the benchmark functions run several times.
const LapLibrary& lap_library() {
    // The library is built on the first call only; a throw inside the lambda leaves that first
    // call.
    static const std::unique_ptr<LapLibrary> library = [] {
        auto out = std::make_unique<LapLibrary>();
        const auto ibt = out->dir / "hour_2024-03-09_14-05-59.ibt";
        write_drive_file(hour_drive_spec(), ibt);
        auto recording = read_recording_in(Language::En, ibt);
        if (!recording) throw std::runtime_error("the one-hour recording does not read");
        const SampleTable& samples = recording->samples;
        const std::uint64_t n = sample_table_len(samples);
        const std::vector<LapRecord> laps = detect_laps(samples, LapDetectOptions{});
        fs::create_directories(out->dir / "lib" / "laps");
        // Copies of the recording under other start times until 2,000 files.
        for (std::int64_t copy = 0; out->files < k_rebuild_files; ++copy) {
            // Each copy shifts the session start by one hour per copy index (copy 2 starts 7,200 s
            // later), and lap_id below is computed from this shifted session.
            SessionInfo session = recording->session;
            session.start_unix += copy * 3600;
            const std::string source =
                (out->dir / ("hour " + std::to_string(copy) + ".ibt")).string();
            for (const LapRecord& lap : laps) {
                // The outer loop tests the count only between copies, so this check stops
                // mid-copy; at about 40 laps per copy, 50 copies reach 2,000.
                if (out->files == k_rebuild_files) break;
                LapFile f;
                f.session = session;
                // The slice keeps one sample of margin on each side, clamped to the table: a lap
                // over samples 100 to 5,499 is cut from 99 to 5,500, and its rebased bounds become
                // 1 and 5,400.
                f.slice_start = lap.first_sample > 0 ? lap.first_sample - 1 : 0;
                f.samples =
                    slice_samples(samples, f.slice_start, std::min(lap.last_sample + 1, n - 1));
                f.lap = lap;
                f.lap.first_sample -= f.slice_start;
                f.lap.last_sample -= f.slice_start;
                f.id = lap_id(f.session, lap);
                f.source = {source, 1, 1, n};
                auto bytes = encode_lap_file(f);
                if (!bytes) throw std::runtime_error(bytes.error().en);
                // The file goes under lib at the path derived from the lap id, written as raw
                // bytes.
                std::ofstream file(lap_file_path(out->dir / "lib", f.id), std::ios::binary);
                file.write(reinterpret_cast<const char*>(bytes->data()),
                           static_cast<std::streamsize>(bytes->size()));
                out->bytes += bytes->size();
                ++out->files;
            }
        }
        return out;
    }();
    return *library;
}

void BM_RebuildFromLapFiles(benchmark::State& state) {
    const LapLibrary& library = lap_library();
    const fs::path root = library.dir / "lib";
    // The lock is taken once, outside the timed loop, and lent to every rebuild; without it the
    // benchmark is skipped.
    auto lock = take_library_lock(root, k_library_lock_timeout);
    if (!lock) {
        state.SkipWithError(lock.error().display().c_str());
        return;
    }
    for (auto _ : state) {
        // A new store per iteration, so each rebuild starts from a freshly constructed store.
        LibraryStore store(root);
        auto report = rebuild_index(store, *lock);
        // A failed rebuild or a lap count other than the number of files written ends the run as
        // an error.
        if (!report || report->lap_count != library.files) {
            state.SkipWithError("the rebuild failed");
            return;
        }
        benchmark::DoNotOptimize(report);
    }
    // kIsRate divides bytes times iterations by the elapsed time; with UseRealTime below that time
    // is wall time, which includes waiting on file reads.
    state.counters["bytes_per_s"] = benchmark::Counter(
        static_cast<double>(library.bytes) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    state.counters["files"] = static_cast<double>(library.files);
    state.counters["MB"] = static_cast<double>(library.bytes) / 1e6;
}
BENCHMARK(BM_RebuildFromLapFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListLibrary(benchmark::State& state) {
    LibraryStore store("/lib");
    // Only the IndexMaps part of the store is replaced, with 700 sources and 20,000 laps built in
    // memory; no file is read.
    static_cast<IndexMaps&>(store) = sample_index("/rec", 700, 20000);
    for (auto _ : state) {
        // The empty filter lists every lap.
        auto tracks = list_library(store, {}, Language::En);
        benchmark::DoNotOptimize(tracks);
    }
    state.counters["laps"] = static_cast<double>(store.laps.size());
    state.counters["sources"] = static_cast<double>(store.sources.size());
}
BENCHMARK(BM_ListLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
