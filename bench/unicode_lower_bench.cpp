// Lower-casing by the full Unicode mapping (`unicode_lower`), as source keys
// and listing filters use it: an ASCII recording path (the byte-loop fast
// path), a recording path of about 100 bytes with Polish, German and Greek
// letters, and a mixed text of about 10 KB in the same three languages.
// Reported per text, with bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "model/text.h"

namespace qel {
namespace {

const std::string k_ascii_path =
    "/home/Driver/Documents/iRacing/Telemetry/MX5 Cup/Laguna Seca/mx5_lagunaseca 2024-05-11.ibt";

const std::string k_mixed_path =
    "/home/Łukasz/Dokumente/Straße/ΑΓΩΝΕΣ Ζόλτα/ŻÓŁW Übung/Großer Preis Ąę 2024-05-11.ibt";

std::string mixed_text() {
    const std::string sentences =
        "Zażółć GĘŚLĄ JAŹŃ, Łódź i Świnoujście. "
        "Falsches Üben von Xylophonmusik quält jeden größeren ZWERG. "
        "ΞΕΣΚΕΠΑΖΩ ΤΗΝ ΨΥΧΟΦΘΟΡΑ ΒΔΕΛΥΓΜΙΑ, Γαζέες καὶ μυρτιὲς. ";
    std::string text;
    while (text.size() < 10 * 1024) text += sentences;
    return text;
}

void run(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(unicode_lower(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_AsciiPath(benchmark::State& state) { run(state, k_ascii_path); }
void BM_MixedPath(benchmark::State& state) { run(state, k_mixed_path); }
void BM_MixedText10K(benchmark::State& state) {
    static const std::string text = mixed_text();
    run(state, text);
}

BENCHMARK(BM_AsciiPath);
BENCHMARK(BM_MixedPath);
BENCHMARK(BM_MixedText10K);

}  // namespace
}  // namespace qel
