// `qel library list` on a library of the expected size: 20,000 laps in 700
// recordings, index.json written into a temporary library folder. Each
// iteration runs the built qel as its own process, warm page cache:
//   ListJson   qel library list --json (target: 0.2 s for the whole process)
//   ListText   qel library list
//   Version    qel --version, the start of a process, for comparison
// The output size in bytes is reported as the counter "output_bytes".
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/index_file.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/run_qel.h"

namespace qel {
namespace {

constexpr std::size_t k_sources = 700;
constexpr std::size_t k_laps = 20000;

struct Library {
    TempDir dir;
    Library() {
        auto maps = sample_index("/home/driver/iRacing/telemetry", k_sources, k_laps);
        if (!write_index_file(maps, dir / "index.json"))
            throw std::runtime_error("cannot write the index");
    }
};

Library& library() {
    static Library lib;
    return lib;
}

void run(benchmark::State& state, const std::vector<std::string>& args) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const test::RunOutput r = test::run_qel(args);
        if (r.exit_code != 0) state.SkipWithError("qel failed");
        bytes = r.out.size();
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

void ListJson(benchmark::State& state) {
    run(state, {"library", "list", "--json", "--library", library().dir.path().string()});
}
BENCHMARK(ListJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void ListText(benchmark::State& state) {
    run(state, {"library", "list", "--library", library().dir.path().string()});
}
BENCHMARK(ListText)->Unit(benchmark::kMillisecond)->UseRealTime();

void Version(benchmark::State& state) { run(state, {"--version"}); }
BENCHMARK(Version)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qel
