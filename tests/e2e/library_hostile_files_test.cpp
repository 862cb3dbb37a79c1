// Library files under hostile sizes and bytes, seen from outside: a file
// larger than the memory the process may take ends the command with its
// usual error line (for the lenient settings read: a warning and the
// defaults), never with an abort, and a rebuild goes on past such a lap
// file; a zero byte after a JSON value is trailing text, not the end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
