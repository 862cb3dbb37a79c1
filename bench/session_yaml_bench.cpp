// The session-info path (limit check, YAML parser, fallback reader when the
// parser fails) on texts a recording may hold: a real-sized text of about
// 70 KB, and seven texts just within the 16 MiB limit that are built to load
// the parser: 4 M empty documents, one wide flow sequence, one wide block
// sequence, one wide mapping, 500 k sector entries, and two that load the
// escape of C1 characters: a wide block sequence of C1 and private-use
// characters, and one scalar made only of C1 characters. Reported per text.
// The `events/` runs pass the same text through libyaml's event parser
// alone, the floor under the whole path.
//
// `session_yaml_bench --write-recordings DIR` writes instead one short
// recording per text into DIR (named after the text), for measuring time and
// peak memory of `qel info` on each from outside.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/drive.h"
#include "support/session_yaml_text.h"
#include "telemetry/session_yaml.h"

#include <yaml.h>

namespace qel {
namespace {

constexpr std::size_t k_limit = k_yaml_max_bytes;

// The simulator's text without its closing "...", so that what follows
// belongs to the same document.
std::string open_session_text(const CanonicalSession& session = {}) {
    std::string text = canonical_session_yaml(session);
    if (text.ends_with("...\n")) text.resize(text.size() - 4);
    return text;
}

// `head`, then `item` as often as it fits with `tail` within the limit.
std::string fill(const std::string& head, const std::string& item, const std::string& tail) {
    std::string text = head;
    text.reserve(k_limit);
    while (text.size() + item.size() + tail.size() <= k_limit) text += item;
    return text + tail;
}

std::string documents_text() { return fill("", "---\n", ""); }

std::string flow_sequence_text() { return fill(open_session_text() + "Wide: [", "0,", "0]\n"); }

std::string block_sequence_text() { return fill(open_session_text() + "Wide:\n", "- 0\n", ""); }

// Distinct short keys, so that any check for repeated keys would have to
// compare with all the keys before.
std::string wide_map_text() {
    std::string text = open_session_text();
    text.reserve(k_limit);
    char line[32];
    for (std::uint32_t i = 0;; ++i) {
        const int n = std::snprintf(line, sizeof line, "k%x: 0\n", i);
        if (text.size() + static_cast<std::size_t>(n) > k_limit) break;
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

std::string sectors_text() {
    CanonicalSession session;
    session.sector_starts_pct.clear();
    // The simulator's text up to its own (empty) sector list.
    std::string text = open_session_text(session);
    text.resize(text.find("SplitTimeInfo:\n"));
    text += "SplitTimeInfo:\n Sectors:\n";
    char line[48];
    for (int i = 0; i < 500000; ++i) {
        const int n = std::snprintf(line, sizeof line, " - SectorStartPct: %.6f\n", i / 500000.0);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

// Items of a C1 character, one of the private-use characters it is escaped
// to, and one of those the escape writes as two characters.
std::string c1_block_sequence_text() {
    return fill(open_session_text() + "Wide:\n", "- \u0092\uF780\U0010F7A0\n", "");
}

std::string c1_scalar_text() { return fill(open_session_text() + "Wide: x", "\u0092", "\n"); }

// A text of the simulator's layout with a full field of drivers.
std::string real_text() {
    CanonicalSession session;
    session.sessions = {
        {0, "Practice", "PRACTICE"}, {1, "Lone Qualify", "QUALIFY"}, {2, "Race", "RACE"}};
    session.drivers.clear();
    for (std::int64_t i = 0; canonical_session_yaml(session).size() < 70000; ++i) {
        session.drivers.push_back(CanonicalDriver{i, "Driver " + std::to_string(i), 100 + i,
                                                  "Global Mazda MX-5 Cup", "mx5 mx52016"});
    }
    return canonical_session_yaml(session);
}

struct Text {
    const char* name;
    std::string (*make)();
};

const Text k_texts[] = {
    {"real_70k", real_text},
    {"documents", documents_text},
    {"flow_sequence", flow_sequence_text},
    {"block_sequence", block_sequence_text},
    {"wide_map", wide_map_text},
    {"sectors_500k", sectors_text},
    {"c1_block_sequence", c1_block_sequence_text},
    {"c1_scalar", c1_scalar_text},
};

void session_info_path(benchmark::State& state, const Text& t) {
    const std::string text = t.make();
    if (text.size() > k_limit || check_yaml_limits(text)) {
        state.SkipWithError("the text breaks a limit");
        return;
    }
    bool parsed = false;
    for (auto _ : state) {
        ParsedSessionYaml p = parse_session_yaml(text);
        parsed = !p.warning;
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["parser_path"] = parsed ? 1 : 0;  // 0: the fallback reader was used
}

void events_only(benchmark::State& state, const Text& t) {
    const std::string text = t.make();
    for (auto _ : state) {
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
        for (bool more = true; more;) {
            yaml_event_t event;
            if (yaml_parser_parse(&parser, &event) == 0) break;
            more = event.type != YAML_STREAM_END_EVENT;
            yaml_event_delete(&event);
        }
        yaml_parser_delete(&parser);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

int write_recordings(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (const Text& t : k_texts) {
        DriveSpec spec;
        spec.session_info_bytes = t.make();
        const std::filesystem::path path = dir / (std::string(t.name) + ".ibt");
        write_drive_file(spec, path);
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-recordings") == 0) {
        return qel::write_recordings(argv[2]);
    }
    for (const qel::Text& t : qel::k_texts) {
        benchmark::RegisterBenchmark(t.name, qel::session_info_path, t)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("events/") + t.name).c_str(), qel::events_only, t)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
