/*
 * Tests open_library_lap, which reads one lap of an opened library by identifier. The Library
 * fixture writes two lap files from one recording plus an index.json. Each test opens a store and
 * then changes files on disk behind it. The tests cover unknown identifiers, and DamagedLap for a
 * missing, shortened or mismatched lap file with a hint chosen by whether the source was marked
 * and whether the recording exists. They also check that a source is marked only once, that a held
 * lock is given up on, and that other read failures pass through.
 */
#include "library/library_lap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "library/index_rebuild.h"
#include "library/library_folder.h"
#include "library/library_lock.h"
#include "platform/file_meta.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lap_library.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// One recording with two laps, its file present, and its index.json.
struct Library {
    // Members initialize in declaration order: dir must precede root and recording, and recording
    // must precede the laps that store its path.
    TempDir dir;
    fs::path root = dir / "lib";
    fs::path recording = dir / "a.ibt";
    // Both laps come from one session and one recording, so the index holds a single source for
    // them.
    LapFile lap1 = make_lap_file(sample_session(1'760'000'000, "Spa"), recording.string(), 1, 1, 0);
    LapFile lap2 =
        make_lap_file(sample_session(1'760'000'000, "Spa"), recording.string(), 2, 1, 100);

    // Creates the recording so the source exists, writes and indexes both laps, and relabels them
    // before saving index.json.
    Library() {
        std::ofstream(recording) << "ibt";
        IndexMaps index;
        for (const LapFile* lap : {&lap1, &lap2}) {
            write_lap(root, *lap);
            add_to_index(index, *lap);
        }
        relabel_laps(index);
        EXPECT_TRUE(write_index_file(index, root / "index.json").ok());
    }
    fs::path lap_path(const LapFile& lap) const { return root / "laps" / (lap.id + ".lap"); }
    // Returns the stored modification time of the index's only source. A marked source shows 0
    // here, which is how the tests observe the mark.
    std::uint64_t mtime_on_disk() const {
        auto maps = read_index_file(root / "index.json");
        EXPECT_TRUE(maps.ok() && maps->has_value());
        return (*maps)->sources.begin()->second.mtime_unix_ns;
    }
};

// Opens the library and moves out only the store, which is all open_library_lap needs.
LibraryStore open_store(const fs::path& root) {
    auto opened = open_library(root);
    EXPECT_TRUE(opened.ok());
    return std::move(opened->store);
}

TEST(OpenLibraryLap, ReadsTheLapOrNamesAnUnknownOne) {
    Library lib;
    LibraryStore store = open_store(lib.root);
    auto lap = open_library_lap(store, lib.lap2.id);
    ASSERT_TRUE(lap.ok()) << lap.error().display();
    EXPECT_EQ(lap->id, lib.lap2.id);
    EXPECT_EQ(lap->lap, lib.lap2.lap);

    // Both an unused and an empty identifier must give UnknownLap echoing the identifier exactly
    // as passed.
    for (const std::string& id : {std::string("1-1-1-00000000"), std::string("")}) {
        auto unknown = open_library_lap(store, id);
        ASSERT_FALSE(unknown.ok());
        ASSERT_TRUE(unknown.error().is<LibraryError::UnknownLap>());
        EXPECT_EQ(unknown.error().as<LibraryError::UnknownLap>().id, id);
    }
}

// Each case damages the library after the store is opened. source_missing and marked are the flags
// DamagedLap must report, and hint_start is how the hint after the reason must begin.
TEST(OpenLibraryLap, DamagedLapsAreMarkedWithTheRightHint) {
    struct Case {
        const char* name;
        std::function<void(Library&)> damage;
        bool source_missing;
        bool marked;
        const char* hint_start;
    } cases[] = {
        {"Deleted", [](Library& l) { fs::remove(l.lap_path(l.lap1)); }, false, true,
         "the next import of file "},
        {"Truncated",
         [](Library& l) {
             const fs::path p = l.lap_path(l.lap1);
             // Dropping the last 9 bytes leaves a short file, which must count as damage rather
             // than a plain read error.
             fs::resize_file(p, fs::file_size(p) - 9);
         },
         false, true, "the next import of file "},
        {"HoldsAnotherLap",
         [](Library& l) {
             // Removed first: mingw-w64's copy_file does not overwrite.
             fs::remove(l.lap_path(l.lap1));
             // lap1's path now holds lap2's contents, so the lap inside does not match the
             // requested identifier.
             fs::copy_file(l.lap_path(l.lap2), l.lap_path(l.lap1));
         },
         false, true, "the next import of file "},
        // A missing source wins over the mark.
        {"DeletedWithItsRecording",
         [](Library& l) {
             fs::remove(l.lap_path(l.lap1));
             fs::remove(l.recording);
         },
         true, true, "the source file "},
        {"RecordingIsAFolder",
         [](Library& l) {
             fs::remove(l.lap_path(l.lap1));
             fs::remove(l.recording);
             // A folder where the recording was counts as a missing source too.
             fs::create_directory(l.recording);
         },
         true, true, "the source file "},
        {"IndexGoneSinceOpening",
         [](Library& l) {
             // With index.json removed, or corrupted in the next case, after opening, the mark
             // cannot be written, so marked is false.
             fs::remove(l.lap_path(l.lap1));
             fs::remove(l.root / "index.json");
         },
         false, false, "could not mark file "},
        {"IndexCorruptSinceOpening",
         [](Library& l) {
             fs::remove(l.lap_path(l.lap1));
             std::ofstream(l.root / "index.json", std::ios::trunc) << "{";
         },
         false, false, "could not mark file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        LibraryStore store = open_store(lib.root);
        // Copies of the store's maps and stamp, used after the call to show open_library_lap
        // changed neither, even when it wrote a mark to disk.
        const IndexMaps before = store;
        const auto stamp_before = store.index_stamp;
        c.damage(lib);

        auto lap = open_library_lap(store, lib.lap1.id);
        ASSERT_FALSE(lap.ok());
        ASSERT_TRUE(lap.error().is<LibraryError::DamagedLap>()) << lap.error().debug();
        const auto& damaged = lap.error().as<LibraryError::DamagedLap>();
        EXPECT_EQ(damaged.id, lib.lap1.id);
        EXPECT_EQ(damaged.source_path, lib.recording);
        EXPECT_EQ(damaged.source_missing, c.source_missing);
        EXPECT_EQ(damaged.marked, c.marked);
        const std::string text = lap.error().text(Language::En);
        // The hint follows the parenthesized reason and "; ", so searching for that joint checks
        // which hint was chosen.
        EXPECT_NE(text.find("); " + std::string(c.hint_start)), std::string::npos) << text;
        // The reason must be filled in both languages.
        EXPECT_FALSE(damaged.source.en.empty() || damaged.source.pl.empty());
        if (c.marked) {
            EXPECT_EQ(lib.mtime_on_disk(), 0u);
        }
        // The store itself is left alone.
        EXPECT_EQ(static_cast<const IndexMaps&>(store), before);
        EXPECT_EQ(store.index_stamp, stamp_before);
    }
}

// A second open of the same lap finds its source already marked. It reports marked again, and
// file_version shows index.json was not rewritten.
TEST(OpenLibraryLap, AMarkedSourceIsNotWrittenAgain) {
    Library lib;
    LibraryStore store = open_store(lib.root);
    fs::remove(lib.lap_path(lib.lap1));
    ASSERT_FALSE(open_library_lap(store, lib.lap1.id).ok());
    const auto stamp = file_version(lib.root / "index.json");
    ASSERT_TRUE(stamp.has_value());
    auto again = open_library_lap(store, lib.lap1.id);
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().as<LibraryError::DamagedLap>().marked);
    EXPECT_EQ(file_version(lib.root / "index.json"), stamp);  // same inode: no new write
}

// Another holder of the library lock blocks the mark. open_library_lap must wait out the lock
// timeout, report DamagedLap unmarked, and leave the stored time non-zero.
TEST(OpenLibraryLap, BusyLockGivesUpAfterTwoSeconds) {
    Library lib;
    LibraryStore store = open_store(lib.root);
    fs::remove(lib.lap_path(lib.lap1));
    auto held = take_library_lock(lib.root, k_library_lock_timeout);
    ASSERT_TRUE(held.ok());
    const auto start = std::chrono::steady_clock::now();
    auto lap = open_library_lap(store, lib.lap1.id);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(lap.ok());
    EXPECT_FALSE(lap.error().as<LibraryError::DamagedLap>().marked);
    // The whole 2 s, then given up (not hung).
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // test::k_hang_limit bounds the overshoot so a hang fails the test instead of stalling it.
    EXPECT_LT(waited, std::chrono::seconds(2) + test::k_hang_limit);
    EXPECT_NE(lib.mtime_on_disk(), 0u);
}

// A read failure that an import cannot repair is passed on as it is.
TEST(OpenLibraryLap, OtherReadFailureIsNotDamage) {
    Library lib;
    LibraryStore store = open_store(lib.root);
    fs::remove(lib.lap_path(lib.lap1));
    // A folder in the lap file's place gives a Read error, not DamagedLap, and the source stays
    // unmarked.
    fs::create_directory(lib.lap_path(lib.lap1));
    auto lap = open_library_lap(store, lib.lap1.id);
    ASSERT_FALSE(lap.ok());
    EXPECT_TRUE(lap.error().is<LibraryError::Read>()) << lap.error().debug();
    EXPECT_NE(lib.mtime_on_disk(), 0u);
}

}  // namespace
}  // namespace qel
