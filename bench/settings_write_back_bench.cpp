// settings.json read strictly and written back with a changed exclusion
// list (change_exclusion_list, what `library remove --exclude` and `library
// include` do), on hand-edited files with many numbers an f64 cannot hold,
// whose own texts the write-back keeps, and on the same files with plain
// zeros in their place:
//   LongKeyKept        {"<100,000-character key>": [1e999 × 20,000]}
//   LongKeyZeros       the same with 0.0
//   RepeatedKeyKept    {"ab": [1e-999 × 40,000], "a": 0 × 40,000}
//   RepeatedKeyZeros   the same with 0.0
// Each iteration reads the file, appends or removes one exclusion and
// replaces the file. Counters: "file_bytes", and "peak_heap_MiB", the most
// heap that one iteration held at once beyond what was held before it (this
// program counts every allocation through operator new).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "library/exclusion_list.h"
#include "support/ibt_writer.h"
#include "support/settings_text.h"

namespace {

std::atomic<std::size_t> g_heap_bytes{0};
std::atomic<std::size_t> g_heap_peak{0};

void count_allocation(void* p) {
    const std::size_t now =
        g_heap_bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
        malloc_usable_size(p);
    std::size_t peak = g_heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
}

// Out of line, so that the compiler never pairs this free with the
// operator new of the block it frees.
[[gnu::noinline]] void free_counted(void* p) noexcept {
    g_heap_bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    count_allocation(p);
    return p;
}

void operator delete(void* p) noexcept {
    if (p != nullptr) free_counted(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace qel {
namespace {

enum class Shape { LongKey, RepeatedKey };

std::string settings_text(Shape shape, bool kept) {
    if (shape == Shape::LongKey)
        return test::long_key_settings(100'000, 20'000, kept ? "1e999" : "0.0");
    return test::repeated_key_settings(40'000, 40'000, kept ? "1e-999" : "0.0");
}

void WriteBack(benchmark::State& state, Shape shape, bool kept) {
    TempDir dir;
    const std::string text = settings_text(shape, kept);
    std::ofstream(dir / "settings.json", std::ios::binary) << text;
    auto lock = take_library_lock(dir.path(), k_library_lock_timeout);
    if (!lock) {
        state.SkipWithError("cannot lock the library");
        return;
    }
    Exclusion added;
    added.recording = "1700000000-0123456789abcdef";
    added.label = "bench";
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = g_heap_bytes.load();
        g_heap_peak.store(before);
        auto changed =
            change_exclusion_list(dir.path(), *lock, [&](std::vector<ExclusionElement>& list) {
                if (list.empty())
                    list.emplace_back(added);
                else
                    list.clear();
            });
        if (!changed) state.SkipWithError(changed.error().chain_text(Language::En).c_str());
        peak = std::max(peak, g_heap_peak.load() - before);
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
}

BENCHMARK_CAPTURE(WriteBack, LongKeyKept, Shape::LongKey, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteBack, LongKeyZeros, Shape::LongKey, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteBack, RepeatedKeyKept, Shape::RepeatedKey, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteBack, RepeatedKeyZeros, Shape::RepeatedKey, false)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel
