// `qel library list` seen from outside: grouping, labels and counted words,
// filters in any letter case, and a library folder that does not exist.
// The libraries are written as index.json directly (the listing reads only
// the index).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

using test::k_polish;

using test::run_text;

// A recording of `laps` laps in the index.
void add_source(IndexMaps& maps, const std::string& path, SessionInfo session, int laps) {
    // Size, modification time and record count are fixed values. Lap l+1 starts at sample l*100+10
    // and lasts 100 samples and 90 s from 10 s. For example, lap 2 covers samples 110 to 209 and
    // 100 s to 190 s.
    SourceRecord source;
    source.path = PathText(path);
    source.size = 1000;
    source.mtime_unix_ns = 1;
    source.record_count = 100000;
    source.session = std::move(session);
    for (int l = 0; l < laps; ++l) {
        LapEntry lap;
        lap.record.number = l + 1;
        lap.record.kind = LapKind::Full;
        lap.record.first_sample = static_cast<std::uint64_t>(l) * 100 + 10;
        lap.record.last_sample = lap.record.first_sample + 99;
        lap.record.start_time_s = 10.0 + l * 90.0;
        lap.record.end_time_s = lap.record.start_time_s + 90.0;
        lap.record.interpolated_time_s = 90.0;
        // source.session is used because session was moved into it above.
        lap.id = lap_id(source.session, lap.record);
        lap.source = PathText(path);
        lap.label = std::to_string(l + 1);
        lap.sample_count = 100;
        maps.laps.emplace(lap.id, std::move(lap));
    }
    // The source is keyed by source_key(path), and its laps are keyed by lap id.
    maps.sources.emplace(source_key(path), std::move(source));
}

void write_index(const fs::path& root, IndexMaps maps) {
    // The assignment goes through the IndexMaps base, so only the index maps are replaced before
    // save_index writes index.json.
    LibraryStore store(root);
    static_cast<IndexMaps&>(store) = std::move(maps);
    ASSERT_TRUE(save_index(store).ok());
}

SessionInfo session_at(std::int64_t start, const std::string& track, std::int64_t track_id,
                       const std::string& car, std::int64_t subsession) {
    // config_name and car path are cleared, so the track and car names alone appear where the
    // tests expect them.
    SessionInfo s = sample_session(start, track);
    s.track.id = track_id;
    s.track.display_name = track;
    s.track.config_name = "";
    s.car.screen_name = car;
    s.car.path = "";
    // a1 and a2 share subsession 55, and the listing counts them as one session.
    s.subsession_id = subsession;
    return s;
}

// Like the split in the import test: a trailing newline adds no empty last line, but a blank line
// inside the text becomes "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Lines that are no table lines (not indented by six spaces).
std::vector<std::string> outline_of(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : lines_of(text))
        if (line.rfind("      ", 0) != 0) out.push_back(line);
    return out;
}

class LibraryList : public ::testing::Test {
protected:
    // In total 2+3+22+12 = 39 laps in 4 files, 27 of them at Łódź Ring.
    void SetUp() override {
        IndexMaps maps;
        // Łódź Ring: one session held in two recordings (2 + 3 laps) and a
        // second session of 22 laps; Zandvoort: 12 laps in another car.
        add_source(maps, (dir_ / "tele" / "a1.ibt").string(),
                   session_at(1'700'000'000, "Łódź Ring", 7, "Ölwagen Straße", 55), 2);
        add_source(maps, (dir_ / "tele" / "a2.ibt").string(),
                   session_at(1'700'000'600, "Łódź Ring", 7, "Ölwagen Straße", 55), 3);
        add_source(maps, (dir_ / "tele" / "b.ibt").string(),
                   session_at(1'700'100'000, "Łódź Ring", 7, "Ölwagen Straße", 56), 22);
        add_source(maps, (dir_ / "tele" / "c.ibt").string(),
                   session_at(1'700'200'000, "Zandvoort", 8, "Mazda MX-5", 57), 12);
        write_index(dir_.path(), std::move(maps));
    }
    // Each call expects exit 0 and an empty stderr, keeps the full stdout in out_ for messages and
    // table checks, and returns only the outline.
    std::vector<std::string> list(const std::vector<std::string>& extra,
                                  const test::EnvOverrides& env = {}) {
        std::vector<std::string> args{"library", "list", "--library", dir_.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunOutput r = run_qel(args, env);
        EXPECT_EQ(r.exit_code, 0) << run_text(r);
        EXPECT_EQ(r.err, "");
        out_ = r.out;
        return outline_of(r.out);
    }
    TempDir dir_;
    std::string out_;
};

TEST_F(LibraryList, GroupsLabelsAndPolishPlurals) {
    const auto outline = list({}, k_polish);
    // The ten lines are the summary, then a blank line, track, car and session for Zandvoort, then
    // a blank line, track, car and two sessions for Łódź Ring.
    ASSERT_EQ(outline.size(), 10u) << out_;
    EXPECT_EQ(outline[0], "Biblioteka: " + dir_.path().string() + " \u2014 39 okrążeń z 4 plików");
    // Track labels in byte order: "Z" before "Ł".
    EXPECT_EQ(outline[1], "");
    EXPECT_EQ(outline[2], "Zandvoort");
    EXPECT_EQ(outline[3], "  Mazda MX-5");
    EXPECT_NE(outline[4].find(" \u2014 1 plik, 12 okrążeń"), std::string::npos) << outline[4];
    EXPECT_EQ(outline[5], "");
    EXPECT_EQ(outline[6], "Łódź Ring");
    EXPECT_EQ(outline[7], "  Ölwagen Straße");
    // Two recordings of one session, then the later session.
    EXPECT_EQ(outline[8].rfind("    2023-11-14 22:13:20 UTC, ", 0), 0u) << outline[8];
    EXPECT_NE(outline[8].find(" \u2014 2 pliki, 5 okrążeń"), std::string::npos) << outline[8];
    EXPECT_EQ(outline[9].rfind("    2023-11-16 02:00:00 UTC, ", 0), 0u) << outline[9];
    EXPECT_NE(outline[9].find(" \u2014 1 plik, 22 okrążenia"), std::string::npos) << outline[9];
    // Table headers in Polish, the file column with names only.
    EXPECT_NE(out_.find("\n      id  "), std::string::npos) << out_;
    EXPECT_NE(out_.find("  nr  rodzaj"), std::string::npos) << out_;
    // The file column shows names only, so the tele folder path must not appear.
    EXPECT_EQ(out_.find(dir_.path().string() + "/tele"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  a2.ibt\n"), std::string::npos) << out_;

    const auto en = list({});
    EXPECT_EQ(en[0], "Library: " + dir_.path().string() + " \u2014 39 laps from 4 files");
    EXPECT_NE(en[8].find(" \u2014 2 files, 5 laps"), std::string::npos) << en[8];
}

TEST_F(LibraryList, FiltersIgnoreLetterCase) {
    struct Case {
        std::vector<std::string> args;
        std::string filter_line;
        std::vector<std::string> tracks;
    };
    // Case-insensitive matching covers Ł/ł, Ö/ö and ß. A whitespace-only filter counts as absent,
    // with no Filter line, while an empty track filter next to a car filter is still shown.
    const std::vector<Case> cases = {
        {{"--track", "łÓDŹ"}, "Filter: track \"łÓDŹ\"", {"Łódź Ring"}},
        {{"--car", "ÖLWAGEN STRAßE"}, "Filter: car \"ÖLWAGEN STRAßE\"", {"Łódź Ring"}},
        {{"--car", "mx-5", "--track", "ZAND"},
         "Filter: track \"ZAND\", car \"mx-5\"",
         {"Zandvoort"}},
        {{"--track", "   "}, "", {"Zandvoort", "Łódź Ring"}},
        {{"--track", "", "--car", "mazda"}, "Filter: track \"\", car \"mazda\"", {"Zandvoort"}},
    };
    for (const Case& c : cases) {
        const auto outline = list(c.args);
        ASSERT_GE(outline.size(), 2u) << out_;
        std::vector<std::string> tracks;
        // Track lines are the non-empty, unindented lines other than the summary and the filter
        // line.
        for (const auto& line : outline)
            if (!line.empty() && line[0] != ' ' && line.rfind("Library:", 0) != 0 &&
                line.rfind("Filter:", 0) != 0)
                tracks.push_back(line);
        EXPECT_EQ(tracks, c.tracks) << out_;
        if (c.filter_line.empty()) {
            EXPECT_EQ(out_.find("Filter:"), std::string::npos) << out_;
        } else {
            // The filter line comes right after the summary.
            EXPECT_EQ(outline[1], c.filter_line) << out_;
        }
    }
    // Nothing matches: whole-index counts, the filter, the note.
    EXPECT_EQ(list({"--track", "monza"}, k_polish),
              (std::vector<std::string>{
                  "Biblioteka: " + dir_.path().string() + " \u2014 39 okrążeń z 4 plików",
                  "Filtr: tor \u201Emonza\u201D", "Żadne okrążenie nie pasuje do filtra."}));
    // In JSON, no match still reports the whole-index counts but an empty groups array.
    list({"--json", "--track", "monza"});
    EXPECT_NE(out_.find("\"lap_count\": 39,\n  \"source_count\": 4,\n  \"groups\": []\n}\n"),
              std::string::npos)
        << out_;
}

TEST_F(LibraryList, JsonCountsEveryLevel) {
    // The car filter keeps only Łódź Ring: 27 laps at track and car level, and sessions of 5 (a1
    // and a2) and 22 laps. The top-level counts stay 39 and 4.
    list({"--json", "--car", "ölwagen"});
    EXPECT_EQ(out_.rfind("{\n  \"library\": \"" + test::json_escaped(dir_.path().string()) +
                             "\",\n  \"exists\": true,\n  \"warning\": null,\n  \"filter\": {\n"
                             "    \"track\": null,\n    \"car\": \"ölwagen\"\n  },\n"
                             "  \"lap_count\": 39,\n  \"source_count\": 4,\n  \"groups\": [\n",
                         0),
              0u)
        << out_.substr(0, 400);
    for (const char* part : {"\n      \"lap_count\": 27,\n      \"cars\": [",
                             "\n          \"lap_count\": 27,\n          \"sessions\": [",
                             "\n              \"lap_count\": 5,\n              \"laps\": [",
                             "\n              \"lap_count\": 22,\n"}) {
        EXPECT_NE(out_.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(out_.find("Zandvoort"), std::string::npos);
}

// Neither the text nor the JSON form may create the missing folder; the JSON reports "exists":
// false, and its keys stay English under k_polish.
TEST(LibraryListFolders, MissingAndEmptyLibrariesCreateNothing) {
    TempDir dir;
    const fs::path missing = dir / "none";
    const RunOutput text = run_qel({"library", "list", "--library", missing.string()});
    EXPECT_EQ(text.exit_code, 0) << run_text(text);
    EXPECT_EQ(text.out, "No laps: the library folder " + missing.string() +
                            " does not exist. Add files with `qel library import`.\n");
    EXPECT_EQ(text.err, "");
    const RunOutput json = run_qel(
        {"library", "list", "--json", "--track", "x", "--library", missing.string()}, k_polish);
    EXPECT_EQ(json.exit_code, 0) << run_text(json);
    EXPECT_EQ(json.out, "{\n  \"library\": \"" + test::json_escaped(missing.string()) +
                            "\",\n  \"exists\": false,\n  \"warning\": null,\n  \"filter\": {\n"
                            "    \"track\": \"x\",\n    \"car\": null\n  },\n"
                            "  \"lap_count\": 0,\n  \"source_count\": 0,\n  \"groups\": []\n}\n");
    EXPECT_FALSE(fs::exists(missing));

    // An existing but empty folder gets the summary and the note, and is still empty afterwards.
    const RunOutput empty = run_qel({"library", "list", "--library", dir.path().string()});
    EXPECT_EQ(empty.exit_code, 0) << run_text(empty);
    EXPECT_EQ(empty.out, "Library: " + dir.path().string() +
                             " \u2014 0 laps from 0 files\nNo laps. Add files with `qel "
                             "library import`.\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LibraryListFolders, LostIndexIsRebuiltWithAWarning) {
    TempDir dir;
    fs::create_directories(dir / "laps");
    { std::ofstream(dir / "index.json") << "{ not json"; }
    const RunOutput r = run_qel({"library", "list", "--json", "--library", dir.path().string()});
    EXPECT_EQ(r.exit_code, 0) << run_text(r);
    ASSERT_EQ(r.err.rfind("warning: ", 0), 0u) << r.err;
    // Dropping "warning: " (9 characters) and the final newline leaves the notice, which the JSON
    // "warning" field must carry unchanged.
    const std::string notice = r.err.substr(9, r.err.size() - 10);
    EXPECT_NE(r.out.find("\"warning\": \"" + test::json_escaped(notice) + "\""), std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace qel
