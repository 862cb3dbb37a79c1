// Library files under hostile sizes and bytes, seen from outside: a file
// larger than the memory the process may take ends the command with its
// usual error line (for the lenient settings read: a warning and the
// defaults), never with an abort, and a rebuild goes on past such a lap
// file; so does a settings.json that fits in memory as a file but not as a
// value tree, or not as the text written back, whatever cap the address
// space has; a zero byte after a JSON value is trailing text, not the end.
// Many elements of the exclusion list that the strict read keeps as read
// take about the memory of the same elements under another key.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "analysis/memory_cap.h"
#include "library/index_rebuild.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lap_library.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::run_program;
using test::run_qel;
using test::run_text;
using test::RunOutput;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A library of two laps of one recording, written as an import would.
struct TwoLapLibrary {
    TempDir dir;
    fs::path root = dir / "lib";
    SessionInfo session = sample_session(1'760'000'000, "Spa");
    LapFile first = make_lap_file(session, (dir / "race.ibt").string(), 1, 1, 0);
    LapFile second = make_lap_file(session, (dir / "race.ibt").string(), 2, 1, 100);

    TwoLapLibrary() {
        IndexMaps index;
        for (const LapFile* lap : {&first, &second}) {
            write_lap(root, *lap);
            add_to_index(index, *lap);
        }
        relabel_laps(index);
        EXPECT_TRUE(write_index_file(index, root / "index.json").ok());
    }
    fs::path lap_path(const LapFile& lap) const { return root / "laps" / (lap.id + ".lap"); }
    std::vector<std::string> command(std::vector<std::string> args) const {
        args.insert(args.begin(), "library");
        args.insert(args.begin() + 2, {"--library", root.string()});
        return args;
    }
};

// 1 GiB, as a sparse file: far beyond what the capped process may map.
constexpr std::uint64_t k_oversized = 1ull << 30;
// Address space the child may take beyond what the test process maps.
constexpr std::uint64_t k_room = 512ull << 20;

// The path of prlimit, or why a test that caps a child's address space
// cannot run here.
struct Prlimit {
    std::string path;
    std::string skip_reason;
};

Prlimit find_prlimit() {
#if defined(_WIN32)
    return {"", "the address space of the child is capped with prlimit, which is Linux-only"};
#else
    if (memory_cap::k_address_sanitizer)
        return {"", "AddressSanitizer reserves more address space than the cap allows"};
    const RunOutput which = run_program("/bin/sh", {"-c", "command -v prlimit"});
    if (which.exit_code != 0) return {"", "prlimit is not installed"};
    return {which.out.substr(0, which.out.find('\n')), ""};
#endif
}

// Every file below `root` and its bytes, but the lock file, which a command
// makes (empty) and leaves.
std::map<fs::path, std::string> files_below(const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path() != root / "index.lock")
            files[entry.path()] = read_text(entry.path());
    return files;
}

// `count` copies of `element`, with `separator` between them.
std::string repeated(const std::string& element, std::size_t count,
                     const std::string& separator = ",") {
    std::string out;
    out.reserve(count * (element.size() + separator.size()));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        out += element;
    }
    return out;
}

TEST(LibraryHostileFiles, OversizedFilesEndInTheCommandsErrorNotAnAbort) {
    struct Case {
        const char* name;
        const char* file;  // index, settings or lap (the second lap)
        std::vector<std::string> args;
        int exit_code;
        const char* err_start;
        const char* err_part;
    } cases[] = {
        {"list",
         "index",
         {"list"},
         1,
         "error: cannot read ",
         "Cannot allocate memory (os error 12)"},
        {"show", "index", {"show", "x"}, 1, "error: cannot read ", "Cannot allocate memory"},
        {"excluded",
         "settings",
         {"excluded"},
         0,
         "warning: cannot read settings ",
         "Cannot allocate memory (os error 12); using the defaults\n"},
        {"include", "settings", {"include", "/x.ibt"}, 1, "error: ", "Cannot allocate memory"},
        {"show lap", "lap", {"show", ""}, 1, "error: ", "extra bytes remain after the columns"},
        {"rebuild",
         "lap",
         {"rebuild"},
         0,
         "warning: skipped corrupt lap file ",
         "extra bytes remain after the columns"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLapLibrary lib;
        fs::path grown = lib.root / "index.json";
        if (std::string(c.file) == "settings") {
            grown = lib.root / "settings.json";
            write_text(grown, "{}");
        } else if (std::string(c.file) == "lap") {
            grown = lib.lap_path(lib.second);
        }
        fs::resize_file(grown, k_oversized);
        if (c.args[0] == "show" && c.args[1].empty()) c.args[1] = lib.second.id;
        RunOutput r;
        {
            memory_cap::AddressSpaceCap cap(k_room);  // the child inherits the limit
            if (!cap.active()) GTEST_SKIP() << cap.skip_reason();
            r = run_qel(lib.command(c.args));
        }
        EXPECT_EQ(r.exit_code, c.exit_code) << run_text(r);
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
        if (std::string(c.name) == "rebuild") {
            // The oversized lap is skipped; the other one stays listed.
            const std::string index = read_text(lib.root / "index.json");
            EXPECT_NE(index.find(lib.first.id), std::string::npos);
            EXPECT_EQ(index.find(lib.second.id), std::string::npos);
        }
    }
}

TEST(LibraryHostileFiles, SettingsBeyondTheMemoryEndTheExclusionInTheCommandsError) {
    const Prlimit prlimit = find_prlimit();
    if (prlimit.path.empty()) GTEST_SKIP() << prlimit.skip_reason;
    // The whole address space of the qel process.
    constexpr std::uint64_t k_cap = 112ull << 20;

    // 600,000 zeros below 120 levels of lists: 1.2 MB that the command reads
    // within 50 MB of address space, but written back with each zero on a
    // line of its own after 240 blanks: 147 MB of text beside the tree.
    std::string deep = "{\"z\": " + std::string(120, '[') + "0";
    for (int i = 1; i < 600'000; ++i) deep += ",0";
    deep += std::string(120, ']') + "}";
    // 5.5 million empty lists: 16 MB that read into more than 500 MB.
    std::string wide = "[[]";
    for (int i = 1; i < 5'500'000; ++i) wide += ",[]";
    wide = "{\"z\": " + wide + "]}";
    struct Case {
        const char* name;
        const std::string& settings;
        const char* failure;
    } cases[] = {
        {"writing", deep, "cannot write "},
        {"reading", wide, "cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLapLibrary lib;
        const fs::path settings = lib.root / "settings.json";
        write_text(settings, c.settings);
        std::vector<std::string> args{"--as=" + std::to_string(k_cap), QEL_BINARY};
        for (std::string& arg :
             lib.command({"remove", "--exclude", (lib.dir / "race.ibt").string()}))
            args.push_back(std::move(arg));
        const RunOutput r = run_program(prlimit.path, args);
        EXPECT_EQ(r.exit_code, 1) << run_text(r);
        EXPECT_EQ(r.err, "error: " + (lib.dir / "race.ibt").string() + ": " + c.failure +
                             settings.string() +
                             ": Cannot allocate memory (os error 12)\n"
                             "error: failed to remove 1 of 1 sources\n");
        // Nothing removed, the file as it was.
        EXPECT_TRUE(fs::exists(lib.lap_path(lib.first)));
        EXPECT_TRUE(fs::exists(lib.lap_path(lib.second)));
        EXPECT_EQ(read_text(settings), c.settings);
    }
}

// A repeated key whose earlier value is a long list: letting go of that
// value the library's own way takes a vector as long as the list, and ends
// the process when the memory is gone. One case per shape and command, so
// that each sweep is a test of its own (they take seconds each).
struct RepeatedKeyCase {
    const char* name;
    std::size_t zeros;
    bool under_excluded;  // the list stands under "excluded", else under "a"
    bool include;         // `include`, else `remove --exclude`
};

// GoogleTest names a case by its name, not by its bytes.
void PrintTo(const RepeatedKeyCase& c, std::ostream* out) { *out << c.name; }

class RepeatedKeyUnderEveryCap : public testing::TestWithParam<RepeatedKeyCase> {};

TEST_P(RepeatedKeyUnderEveryCap, EndsTheExclusionCommandInItsErrorNeverASignal) {
    const Prlimit prlimit = find_prlimit();
    if (prlimit.path.empty()) GTEST_SKIP() << prlimit.skip_reason;
    const RepeatedKeyCase& c = GetParam();
    const std::string zeros = repeated("0", c.zeros);
    const std::string before_list =
        c.under_excluded ? "{\"excluded\":[" + zeros + "]," : "{\"a\":[" + zeros + "],\"a\":0,";
    // Every 8 MiB from 40 to 420 MiB of address space for the whole qel
    // process: each run ends in the command's error, with every file as it
    // was, or succeeds; no run ends by a signal.
    int succeeded = 0, failed = 0;
    for (std::uint64_t mib = 40; mib <= 420; mib += 8) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        TwoLapLibrary lib;
        const std::string race = (lib.dir / "race.ibt").string();
        const fs::path settings = lib.root / "settings.json";
        write_text(settings, before_list + "\"excluded\":[{\"recording\":\"1-a\",\"path\":\"" +
                                 test::json_escaped(race) + "\"}]}");
        const auto before = files_below(lib.root);
        std::vector<std::string> args{"--as=" + std::to_string(mib << 20), QEL_BINARY};
        for (std::string& arg :
             lib.command(c.include ? std::vector<std::string>{"include", race}
                                   : std::vector<std::string>{"remove", "--exclude", race}))
            args.push_back(std::move(arg));
        const RunOutput r = run_program(prlimit.path, args);
        if (r.exit_code == 0) {
            ++succeeded;
            continue;
        }
        ++failed;
        ASSERT_EQ(r.exit_code, 1) << run_text(r);
        const std::string summary = c.include ? "error: failed to lift the exclusion for 1 of 1 paths\n"
                                              : "error: failed to remove 1 of 1 sources\n";
        const std::string tail =
            settings.string() + ": Cannot allocate memory (os error 12)\n" + summary;
        EXPECT_TRUE(r.err == "error: " + race + ": cannot read " + tail ||
                    r.err == "error: " + race + ": cannot write " + tail)
            << r.err;
        EXPECT_TRUE(files_below(lib.root) == before) << "a file of the library changed";
    }
    // The sweep reaches both ends.
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    LibraryHostileFiles, RepeatedKeyUnderEveryCap,
    testing::Values(RepeatedKeyCase{"ListUnderAKeyGivenAgainInclude", 3'000'000, false, true},
                    RepeatedKeyCase{"ListUnderAKeyGivenAgainRemoveExclude", 3'000'000, false, false},
                    RepeatedKeyCase{"ListUnderExcludedGivenAgainInclude", 2'000'000, true, true},
                    RepeatedKeyCase{"ListUnderExcludedGivenAgainRemoveExclude", 2'000'000, true,
                                    false}),
    [](const testing::TestParamInfo<RepeatedKeyCase>& info) { return std::string(info.param.name); });

TEST(LibraryHostileFiles, KeptListElementsTakeAboutTheMemoryOfTheSameElementsElsewhere) {
#if defined(_WIN32)
    GTEST_SKIP() << "the peak memory of a child is read from wait4, which is POSIX-only";
#else
    if (memory_cap::k_address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer's own memory hides the program's peak";
    // 300,000 elements that the strict read keeps as read, under "excluded"
    // or under another key; include lifts the one exclusion of the list.
    constexpr std::size_t k_elements = 300'000;
    const std::string elements = repeated("[0.5,2,3,4,5]", k_elements);
    const std::string written_element = "    [\n      0.5,\n      2,\n      3,\n      4,\n      5\n    ]";
    const std::string written_elements = repeated(written_element, k_elements, ",\n");
    struct Case {
        const char* name;
        bool under_excluded;
        std::uint64_t peak_kib = 0;
    } cases[] = {{"under \"excluded\"", true}, {"under another key", false}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLapLibrary lib;
        const std::string race = (lib.dir / "race.ibt").string();
        const std::string exclusion =
            "{\"recording\":\"1-a\",\"path\":\"" + test::json_escaped(race) + "\"}";
        const fs::path settings = lib.root / "settings.json";
        write_text(settings, c.under_excluded
                                 ? "{\"excluded\":[" + exclusion + "," + elements + "]}"
                                 : "{\"other\":[" + elements + "],\"excluded\":[" + exclusion +
                                       "]}");
        const RunOutput r = run_qel(lib.command({"include", race}));
        ASSERT_EQ(r.exit_code, 0) << run_text(r);
        c.peak_kib = r.peak_memory_kib;
        // Written back as before: the elements as they were, the exclusion gone.
        EXPECT_TRUE(read_text(settings) ==
                    (c.under_excluded
                         ? "{\n  \"excluded\": [\n" + written_elements + "\n  ]\n}"
                         : "{\n  \"other\": [\n" + written_elements + "\n  ],\n  \"excluded\": []\n}"))
            << read_text(settings).substr(0, 200);
    }
    ASSERT_GT(cases[1].peak_kib, 0u);
    EXPECT_LE(cases[0].peak_kib * 10, cases[1].peak_kib * 13)
        << "kept under \"excluded\": " << cases[0].peak_kib / 1024
        << " MiB, under another key: " << cases[1].peak_kib / 1024 << " MiB";
#endif
}

// The .lap file of `lap` with `tail` after the JSON inside its header; the
// header length and the checksum fit the new bytes.
std::string lap_with_header_tail(const LapFile& lap, const std::string& tail) {
    auto encoded = encode_lap_file(lap);
    EXPECT_TRUE(encoded.ok());
    const std::string bytes(encoded->begin(), encoded->end());
    std::uint32_t header_len = 0;
    std::memcpy(&header_len, bytes.data() + 12, 4);
    std::string out = bytes.substr(0, 12);
    const auto new_len = static_cast<std::uint32_t>(header_len + tail.size());
    out.append(reinterpret_cast<const char*>(&new_len), 4);
    out += bytes.substr(16, header_len) + tail;
    out += bytes.substr(16 + header_len, bytes.size() - 20 - header_len);
    const std::uint32_t crc = crc32(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    out.append(reinterpret_cast<const char*>(&crc), 4);
    return out;
}

TEST(LibraryHostileFiles, ZeroByteAfterTheJsonIsTrailingText) {
    const std::string garbage("\0garbage{{{", 11);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string err_start;
        const char* err_part;
    } cases[] = {
        {"index.json",
         {"list"},
         0,
         "warning: corrupt index in ",
         "(invalid JSON: trailing characters at line"},
        {"lap header", {"show", ""}, 1, "error: ", "invalid header: trailing characters at line 1"},
        {"settings.json",
         {"excluded"},
         0,
         "warning: corrupt settings file ",
         "settings.json: trailing characters at line 1 column 3; using the defaults\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLapLibrary lib;
        const std::string name = c.name;
        if (name == "index.json") {
            write_text(lib.root / "index.json", read_text(lib.root / "index.json") + garbage);
        } else if (name == "lap header") {
            write_text(lib.lap_path(lib.second), lap_with_header_tail(lib.second, garbage));
            c.args[1] = lib.second.id;
        } else {
            write_text(lib.root / "settings.json", "{}" + garbage);
        }
        const RunOutput r = run_qel(lib.command(c.args));
        EXPECT_EQ(r.exit_code, c.exit_code) << run_text(r);
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace qel
