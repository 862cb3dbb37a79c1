/*
 * Tests rebuild_index, which recreates index.json from the files in the laps folder while the
 * library lock is held. The Library fixture writes six lap files for two recordings plus the index
 * an import would write. Each case in the first test damages the folder or the index, rebuilds,
 * and compares the report (warnings, counts and sources marked for reimport) with its
 * expectations. A mark shows up as mtime_unix_ns == 0, and the saved index must equal the store
 * afterwards. Further tests cover open_library's notices for a missing or corrupt index, excluded
 * files, sample numbers, labels, an unlistable folder, path order across many files, and
 * note_unreadable_lap.
 */
#include "library/index_rebuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/library_listing.h"
#include "library/library_lock.h"
#include "platform/folder.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lap_library.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Used to place a lap's samples next to the top of the 64-bit range.
constexpr std::uint64_t k_u64_max = std::numeric_limits<std::uint64_t>::max();

// XORs one byte with 0x20 in place, so the content changes but the file keeps its length.
void flip_byte(const fs::path& path, std::uintmax_t at) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.get(c);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(c ^ 0x20));
}

// A library of two recordings: A with laps 1, 2, 2 and 3, B with laps 1 and
// 2, and the index.json an import would have written for them.
struct Library {
    // The recording paths sit under the same temporary folder as the library root, so every case
    // starts from fresh, separate files.
    TempDir dir;
    fs::path root = dir / "lib";
    std::string path_a = (dir / "rec" / "a.ibt").string();
    std::string path_b = (dir / "rec" / "b.ibt").string();
    SessionInfo session_a = sample_session(1'760'000'000, "Spa");
    SessionInfo session_b = sample_session(1'760'010'000, "Monza");
    std::vector<LapFile> laps_a, laps_b;
    IndexMaps index;

    Library() {
        // Each pair is a lap number and its occurrence. Lap 2 appears twice in A, which gives the
        // labels 2#1 and 2#2 checked later.
        const std::pair<std::int32_t, std::uint32_t> a[] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}};
        for (std::size_t k = 0; k < 4; ++k)
            laps_a.push_back(make_lap_file(session_a, path_a, a[k].first, a[k].second, k * 100));
        for (std::int32_t n = 1; n <= 2; ++n)
            laps_b.push_back(make_lap_file(session_b, path_b, n, 1, 1000 + n * 100));
        // Every lap is both written to disk and added to the index. relabel_laps then recomputes
        // labels over the whole index before it is saved.
        for (const auto* laps : {&laps_a, &laps_b}) {
            for (const LapFile& lap : *laps) {
                write_lap(root, lap);
                add_to_index(index, lap);
            }
        }
        relabel_laps(index);
        write_index();
    }

    // An ASSERT inside this helper aborts only the helper, not the calling test, which still
    // records the failure.
    void write_index() const { ASSERT_TRUE(write_index_file(index, root / "index.json").ok()); }
    // A lap's file is expected at laps/<id>.lap, which is the name a rebuild accepts as that lap's
    // own file.
    fs::path lap_path(const LapFile& lap) const { return root / "laps" / (lap.id + ".lap"); }
};

struct Rebuilt {
    LibraryStore store;
    RebuildReport report;
};

// Takes the lock, runs the rebuild on a fresh store over root, and records a failure without
// stopping. On error the report stays default-constructed.
Rebuilt rebuild(const fs::path& root) {
    auto lock = take_library_lock(root, k_library_lock_timeout);
    EXPECT_TRUE(lock.ok());
    Rebuilt out{LibraryStore(root), {}};
    auto report = rebuild_index(out.store, *lock);
    EXPECT_TRUE(report.ok()) << report.error().display();
    if (report) out.report = std::move(*report);
    return out;
}

// Keeps only the English half of each text, so that warnings can be compared as plain strings.
std::vector<std::string> english(const std::vector<Bilingual>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.en);
    return out;
}

TEST(RebuildIndex, SkippedFilesAndMarksOverAValidOldIndex) {
    struct Expect {
        std::set<std::string> marked;       // source paths
        std::set<std::string> missing_ids;  // laps of the old index without entry
        std::vector<std::string> warnings;  // English halves
        // The defaults describe the untouched fixture: six lap files, two sources, no warnings and
        // nothing marked.
        std::uint64_t lap_files = 6;
        std::uint64_t sources = 2;
    };
    struct Case {
        const char* name;
        std::function<void(Library&, Expect&)> change;
    } cases[] = {
        {"NothingChanged", [](Library&, Expect&) {}},
        {"FlippedByte",
         [](Library& l, Expect& e) {
             // The expected warning is exactly read_lap_file's own error chain. A is marked
             // because it lost a lap, and the damaged file still counts among the six.
             const fs::path p = l.lap_path(l.laps_a[1]);
             flip_byte(p, fs::file_size(p) / 2);
             auto read = read_lap_file(p);
             ASSERT_FALSE(read.ok());
             e.warnings = {read.error().chain_text(Language::En)};
             EXPECT_NE(e.warnings[0].find("corrupt lap file " + p.string() + ": "),
                       std::string::npos);
             e.marked = {l.path_a};
             e.missing_ids = {l.laps_a[1].id};
         }},
        {"LapFileDeleted",
         [](Library& l, Expect& e) {
             // A deleted file gives no warning, but A is still marked because a lap of the old
             // index has no file.
             fs::remove(l.lap_path(l.laps_a[3]));
             e.marked = {l.path_a};
             e.missing_ids = {l.laps_a[3].id};
             e.lap_files = 5;
         }},
        // A source without a readable lap file leaves the index unmarked.
        {"EveryLapOfASourceGone",
         [](Library& l, Expect& e) {
             // With B gone entirely, only A remains as a source, and A is intact, so nothing is
             // marked.
             for (const auto& lap : l.laps_b) fs::remove(l.lap_path(lap));
             e.missing_ids = {l.laps_b[0].id, l.laps_b[1].id};
             e.lap_files = 4;
             e.sources = 1;
         }},
        // A's lap under the name of a lap of B's recording: A is named by the
        // header, B by the file name.
        {"FileNamedAfterAnotherId",
         [](Library& l, Expect& e) {
             // Copying A's first lap under a new B identifier adds a seventh file and marks both A
             // and B.
             const LapFile other = make_lap_file(l.session_b, l.path_b, 9, 1, 0);
             const fs::path p = l.root / "laps" / (other.id + ".lap");
             fs::copy_file(l.lap_path(l.laps_a[0]), p);
             e.warnings = {p.string() + ": the file name does not match the identifier \"" +
                           l.laps_a[0].id + "\", skipping"};
             e.marked = {l.path_a, l.path_b};
             e.lap_files = 7;
         }},
        // Only the exact name "<id>.lap" can be opened as the lap's file.
        {"UpperCaseExtension",
         [](Library& l, Expect& e) {
             // On systems that ignore ASCII case the rename changes nothing, and the default
             // expectations hold.
             const fs::path p = l.root / "laps" / (l.laps_a[0].id + ".LAP");
             fs::rename(l.lap_path(l.laps_a[0]), p);
             // Where names ignore ASCII case, "<id>.LAP" is that lap's own file.
             if (k_names_ignore_ascii_case) return;
             e.warnings = {p.string() + ": the file name does not match the identifier \"" +
                           l.laps_a[0].id + "\", skipping"};
             e.marked = {l.path_a};
             e.missing_ids = {l.laps_a[0].id};
         }},
        {"InvalidIdentifier",
         [](Library& l, Expect& e) {
             // The file is written under an identifier that fails the identifier rule, so it is
             // skipped with a warning. It still sits under A's recording, so A is marked.
             LapFile bad = make_lap_file(l.session_a, l.path_a, 8, 1, 0);
             bad.id = "bad_id";
             const fs::path p = write_lap(l.root, bad);
             e.warnings = {p.string() + ": invalid lap identifier \"bad_id\", skipping"};
             e.marked = {l.path_a};
             e.lap_files = 7;
         }},
        // Two copies of one recording are both marked, whatever the index says.
        {"CopyOfARecordingAtTwoPaths",
         [](Library& l, Expect& e) {
             // A lap with A's session but another source path adds a third source, and both paths
             // are marked.
             const std::string copy = (l.dir / "rec" / "copy of a.ibt").string();
             write_lap(l.root, make_lap_file(l.session_a, copy, 7, 1, 0));
             e.marked = {l.path_a, copy};
             e.lap_files = 7;
             e.sources = 3;
         }},
        {"MarkOfTheOldIndexKept",
         [](Library& l, Expect& e) {
             // A zero mtime in the old index already marks B, and the rebuild keeps that mark.
             l.index.sources.at(source_key(l.path_b)).mtime_unix_ns = 0;
             l.write_index();
             e.marked = {l.path_b};
         }},
    };
    // Each case builds a fresh Library, so one case's damage never leaks into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        Expect expect;
        c.change(lib, expect);
        Rebuilt r = rebuild(lib.root);

        EXPECT_EQ(english(r.report.warnings), expect.warnings);
        EXPECT_EQ(r.report.lap_files, expect.lap_files);
        EXPECT_EQ(r.report.source_count, expect.sources);
        EXPECT_EQ(r.report.lap_count, r.store.laps.size());
        std::vector<std::string> marked;
        for (const auto& p : r.report.marked_for_reimport) marked.push_back(p.string());
        EXPECT_EQ(std::set<std::string>(marked.begin(), marked.end()), expect.marked);
        // The marked paths must come out sorted by source_key.
        EXPECT_TRUE(std::is_sorted(marked.begin(), marked.end(), [](const auto& a, const auto& b) {
            return source_key(a) < source_key(b);
        }));
        // Every source's mtime is zero exactly when it is marked, and nonzero otherwise.
        for (const auto& [key, source] : r.store.sources)
            EXPECT_EQ(source.mtime_unix_ns == 0, expect.marked.contains(source.path.text())) << key;

        // Every lap of the old index with a readable file comes back as it was
        // (labels apart: a lost lap can change its neighbours' labels).
        for (const auto& [id, old] : lib.index.laps) {
            auto it = r.store.laps.find(id);
            if (expect.missing_ids.contains(id)) {
                EXPECT_EQ(it, r.store.laps.end()) << id;
                continue;
            }
            ASSERT_NE(it, r.store.laps.end()) << id;
            // The old label is copied in before comparing, because a lost lap can relabel its
            // neighbours.
            LapEntry rebuilt = it->second;
            rebuilt.label = old.label;
            EXPECT_EQ(rebuilt, old);
        }

        // index.json holds what the store holds.
        auto saved = read_index_file(lib.root / "index.json");
        // read_index_file yields an optional inside the result, so both the result and the
        // optional must hold a value.
        ASSERT_TRUE(saved.ok() && saved->has_value());
        EXPECT_EQ(**saved, static_cast<const IndexMaps&>(r.store));
        // Skipped files stay where they were.
        EXPECT_EQ(std::distance(fs::directory_iterator(lib.root / "laps"), {}),
                  static_cast<std::ptrdiff_t>(expect.lap_files));
    }
}

// open_library rebuilds a missing index and reports it in both languages. Every source comes back
// marked, and the laps, labels included, equal the old index because no lap was lost.
TEST(RebuildIndex, DeletedIndexMarksEverySourceAndListsTheSameLaps) {
    Library lib;
    auto before = open_library(lib.root);
    ASSERT_TRUE(before.ok());
    const auto listed_before = list_library(before->store, {}, Language::En);

    fs::remove(lib.root / "index.json");
    auto after = open_library(lib.root);
    ASSERT_TRUE(after.ok()) << after.error().display();
    ASSERT_TRUE(after->notice.has_value());
    const std::string root = lib.root.string();
    EXPECT_EQ(after->notice->en, "no index in " + root +
                                     "; rebuilt from 6 lap files, and its sources will be read "
                                     "again at the next import");
    EXPECT_EQ(after->notice->pl,
              "brak indeksu w " + root +
                  "; odtworzono go z 6 plików okrążeń, a przy następnym imporcie jego źródła "
                  "zostaną odczytane ponownie");
    ASSERT_EQ(after->store.sources.size(), 2u);
    for (const auto& [key, source] : after->store.sources) EXPECT_EQ(source.mtime_unix_ns, 0u);
    EXPECT_EQ(after->store.laps, lib.index.laps);

    const auto listed_after = list_library(after->store, {}, Language::En);
    ASSERT_EQ(listed_after.size(), listed_before.size());
    // The listings before and after must match entry by entry, each with one car and the same laps
    // per session.
    for (std::size_t t = 0; t < listed_after.size(); ++t) {
        EXPECT_EQ(listed_after[t].label, listed_before[t].label);
        ASSERT_EQ(listed_after[t].cars.size(), 1u);
        const auto& sessions_after = listed_after[t].cars[0].sessions;
        const auto& sessions_before = listed_before[t].cars[0].sessions;
        ASSERT_EQ(sessions_after.size(), sessions_before.size());
        for (std::size_t s = 0; s < sessions_after.size(); ++s)
            EXPECT_EQ(sessions_after[s].laps, sessions_before[s].laps);
    }
}

TEST(RebuildIndex, CorruptIndexWithACorruptLapFile) {
    Library lib;
    // Truncated JSON makes the index corrupt. Parsing the same text gives the exact reason the
    // notice must quote.
    std::ofstream(lib.root / "index.json", std::ios::trunc) << "{\"format_version\": 1,";
    auto reason = parse_index(lib.root / "index.json", "{\"format_version\": 1,");
    ASSERT_FALSE(reason.ok());
    const Bilingual why = reason.error().as<LibraryError::CorruptIndex>().reason;
    const fs::path bad = lib.lap_path(lib.laps_b[0]);
    flip_byte(bad, 20);
    auto read = read_lap_file(bad);
    ASSERT_FALSE(read.ok());

    auto opened = open_library(lib.root);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    ASSERT_TRUE(opened->notice.has_value());
    const std::string root = lib.root.string();
    // The notice says 6 lap files while the store holds 5 laps, so the count includes the skipped
    // corrupt file, whose error is appended.
    EXPECT_EQ(opened->notice->en,
              "corrupt index in " + root + " (" + why.en +
                  "); rebuilt from 6 lap files, and its sources will be read again at the next "
                  "import; skipped: " +
                  read.error().chain_text(Language::En));
    EXPECT_EQ(opened->notice->pl,
              "uszkodzony indeks w " + root + " (" + why.pl +
                  "); odtworzono go z 6 plików okrążeń, a przy następnym imporcie jego źródła "
                  "zostaną odczytane ponownie; pominięte: " +
                  read.error().chain_text(Language::Pl));
    EXPECT_EQ(opened->store.laps.size(), 5u);
}

// Excluded files are kept when the old index is valid. After "[]" makes it corrupt, they are
// dropped and both sources are marked.
TEST(RebuildIndex, ExcludedFilesSurviveOnlyAValidIndex) {
    Library lib;
    const ExcludedFile excluded{PathText("/rec/x.ibt"), 10, 20, 30, "1760000000-0badf00d"};
    lib.index.excluded_files.emplace(source_key(path_of(excluded.path)), excluded);
    lib.write_index();
    Rebuilt kept = rebuild(lib.root);
    ASSERT_EQ(kept.store.excluded_files.size(), 1u);
    EXPECT_EQ(kept.store.excluded_files.begin()->second, excluded);
    EXPECT_TRUE(kept.report.marked_for_reimport.empty());

    std::ofstream(lib.root / "index.json", std::ios::trunc) << "[]";
    Rebuilt dropped = rebuild(lib.root);
    EXPECT_TRUE(dropped.store.excluded_files.empty());
    EXPECT_EQ(dropped.report.marked_for_reimport.size(), 2u);
}

// With a start value of 1200 the first sample is 1201 and the last is 1214. Starting at max-3, the
// first sample is max-2 and the last stops at max instead of wrapping, while sample_count stays
// 16.
TEST(RebuildIndex, SampleNumbersCountFromTheRecordingAndSaturate) {
    TempDir dir;
    const SessionInfo s = sample_session(1'760'000'000, "Spa");
    const LapFile shifted = make_lap_file(s, "/rec/a.ibt", 1, 1, 1200);
    const LapFile huge = make_lap_file(s, "/rec/a.ibt", 2, 1, k_u64_max - 3);
    write_lap(dir.path(), shifted);
    write_lap(dir.path(), huge);
    Rebuilt r = rebuild(dir.path());
    const LapRecord& a = r.store.laps.at(shifted.id).record;
    EXPECT_EQ(a.first_sample, 1201u);
    EXPECT_EQ(a.last_sample, 1214u);
    const LapRecord& b = r.store.laps.at(huge.id).record;
    EXPECT_EQ(b.first_sample, k_u64_max - 2);
    EXPECT_EQ(b.last_sample, k_u64_max);
    EXPECT_EQ(r.store.laps.at(huge.id).sample_count, 16u);
}

// A lap number that occurs once is labelled by the number alone, and a repeated one by
// number#occurrence.
TEST(RebuildIndex, LabelsByNumberAndOccurrence) {
    Library lib;
    fs::remove(lib.root / "index.json");
    Rebuilt r = rebuild(lib.root);
    const char* labels_a[] = {"1", "2#1", "2#2", "3"};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(r.store.laps.at(lib.laps_a[k].id).label, labels_a[k]);
    EXPECT_EQ(r.store.laps.at(lib.laps_b[0].id).label, "1");
    EXPECT_EQ(r.store.laps.at(lib.laps_b[1].id).label, "2");
}

// With "laps" a regular file, the rebuild fails with a Read error and leaves index.json holding
// "{}".
TEST(RebuildIndex, UnlistableLapsFolderChangesNothing) {
    TempDir dir;
    std::ofstream(dir / "laps") << "not a folder";
    std::ofstream(dir / "index.json") << "{}";
    auto lock = take_library_lock(dir.path(), k_library_lock_timeout);
    ASSERT_TRUE(lock.ok());
    LibraryStore store(dir.path());
    auto report = rebuild_index(store, *lock);
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(report.error().is<LibraryError::Read>());
    std::ifstream in(dir / "index.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");
}

// Enough files for several reading threads: the warnings still follow the
// path order and every readable file is in the index.
TEST(RebuildIndex, ManyFilesKeepThePathOrder) {
    TempDir dir;
    std::vector<fs::path> paths;
    IndexMaps expected;
    for (std::int64_t r = 0; r < 8; ++r) {
        const SessionInfo s = sample_session(1'760'000'000 + r * 3600, "Spa");
        const std::string source = "/rec/" + std::to_string(r) + ".ibt";
        for (std::int32_t n = 1; n <= 10; ++n) {
            const LapFile lap = make_lap_file(s, source, n, 1, static_cast<std::uint64_t>(n) * 50);
            paths.push_back(write_lap(dir.path(), lap));
            add_to_index(expected, lap);
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> warnings;
    // Truncates files 3, 10, 17 and so on, eleven of the eighty, to 30 bytes. Their warnings are
    // expected in sorted path order, and their laps are removed from the expected index by file
    // stem.
    for (std::size_t k = 3; k < paths.size(); k += 7) {
        fs::resize_file(paths[k], 30);
        warnings.push_back(read_lap_file(paths[k]).error().chain_text(Language::En));
        expected.laps.erase(paths[k].stem().string());
    }
    fs::remove(dir / "index.json");
    Rebuilt r = rebuild(dir.path());
    EXPECT_EQ(english(r.report.warnings), warnings);
    // The expected index is relabelled after the removals, and every source is marked because
    // index.json was deleted.
    relabel_laps(expected);
    for (auto& [key, source] : expected.sources) source.mtime_unix_ns = 0;
    EXPECT_EQ(static_cast<const IndexMaps&>(r.store), expected);
}

TEST(RebuildIndex, UnreadableLapNotesNameAndHeader) {
    TempDir dir;
    const SessionInfo a = sample_session(1'760'000'000, "Spa");
    const SessionInfo b = sample_session(1'760'010'000, "Monza");
    // A's lap under B's lap name, then its columns cut off: the header reads.
    LapFile lap = make_lap_file(a, "/rec/A.ibt", 1, 1, 0);
    // The file is named after B's recording and then cut by 40 bytes, leaving the header readable.
    const std::string b_name = lap_id(b, lap.lap) + ".lap";
    const fs::path p = write_lap(dir.path(), lap, b_name);
    fs::resize_file(p, fs::file_size(p) - 40);
    UnreadableLaps noted;
    note_unreadable_lap(noted, p);
    // Only A's source key is marked. Both recordings are noted as damaged, A through the header
    // and B through the file name.
    EXPECT_EQ(noted.marked_keys, std::set<std::string>{source_key("/rec/a.ibt")});
    EXPECT_EQ(noted.damaged_recordings, (std::set<std::string>{recording_id(a), recording_id(b)}));

    // Neither name nor header: nothing.
    UnreadableLaps none;
    // A file whose name is no identifier and whose content has no header notes nothing.
    std::ofstream(dir / "x.lap") << "x";
    note_unreadable_lap(none, dir / "x.lap");
    EXPECT_TRUE(none.marked_keys.empty() && none.damaged_recordings.empty());
}

}  // namespace
}  // namespace qel
