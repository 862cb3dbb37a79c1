// The library index at its expected size: 20,000 laps in 700 recordings,
// written as index.json into a temporary library folder.
//   OpenLibrary     read, parse and install index.json (no lock taken)
//   SaveIndex       serialise the maps and replace index.json atomically,
//                   fsync of the file and of the folder included
//   ReloadUnchanged the check of a store whose index.json did not change
// The index size in bytes is reported as the counter "index_bytes".
#include <benchmark/benchmark.h>

#include <filesystem>

#include "library/library_store.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"

namespace qel {
namespace {

constexpr std::size_t k_sources = 700;
constexpr std::size_t k_laps = 20000;

struct Library {
    TempDir dir;
    std::uint64_t index_bytes = 0;
    Library() {
        auto maps = sample_index("/home/driver/iRacing/telemetry", k_sources, k_laps);
        if (!write_index_file(maps, dir / "index.json"))
            throw std::runtime_error("cannot write the index");
        index_bytes = std::filesystem::file_size(dir / "index.json");
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void OpenLibrary(benchmark::State& state) {
    Library& lib = library();
    for (auto _ : state) {
        auto opened = open_library(lib.dir.path());
        if (!opened || opened->store.laps.size() != k_laps) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
    state.counters["index_bytes"] = static_cast<double>(lib.index_bytes);
}
BENCHMARK(OpenLibrary)->Unit(benchmark::kMillisecond);

void SaveIndex(benchmark::State& state) {
    Library& lib = library();
    auto opened = open_library(lib.dir.path());
    for (auto _ : state) {
        if (!save_index(opened->store)) state.SkipWithError("save failed");
    }
    state.counters["index_bytes"] = static_cast<double>(lib.index_bytes);
}
BENCHMARK(SaveIndex)->Unit(benchmark::kMillisecond);

void ReloadUnchanged(benchmark::State& state) {
    Library& lib = library();
    auto opened = open_library(lib.dir.path());
    for (auto _ : state) benchmark::DoNotOptimize(reload_index_if_changed(opened->store));
}
BENCHMARK(ReloadUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel
