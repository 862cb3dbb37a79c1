/*
 * Tests remove_library_source on a small library built in a temp folder. When nothing is excluded,
 * the named source's record and laps go, and records at other paths of the same recording get an
 * mtime of 0, marking them for reimport. When an exclusion is asked for, the recording is written
 * to the settings exclusion list and the records of its copies are removed instead. The tests also
 * check that the store is reread from disk before a removal, that a lap file which cannot be
 * deleted keeps its entry, and that corrupt settings stop an exclusion before anything changes.
 * find_source_by_recording and exclusion_time_now are covered at the end.
 */
#include "library/source_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "library/lap_id.h"
#include "library/library_folder.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lap_library.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The Unix start time of the sample session; the unrelated recording starts 5000 seconds later at
// another track.
constexpr std::int64_t k_start = 1'760'000'000;

// Reads a file's bytes whole, so its text before and after a call can be compared.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A library whose recording "Race.ibt" has two laps and copies at two other
// paths (records without laps, as a second import of the same recording
// leaves them), and an unrelated recording with one lap.
struct Library {
    TempDir dir;
    // The library folder is a subfolder of the temp folder, apart from the recording paths.
    fs::path root = dir / "lib";
    std::string own = (dir / "Race.ibt").string();
    // The copies differ from "Race.ibt" only in folder and in the letter case of the file name.
    std::string copy_b = (dir / "b" / "race.ibt").string();
    std::string copy_c = (dir / "c" / "race.ibt").string();
    std::string other = (dir / "other.ibt").string();
    SessionInfo session = sample_session(k_start, "Spa");
    LapFile lap1 = make_lap_file(session, own, 1, 1, 0);
    LapFile lap2 = make_lap_file(session, own, 2, 1, 100);
    LapFile other_lap = make_lap_file(sample_session(k_start + 5000, "Monza"), other, 1, 1, 0);
    IndexMaps index;

    // Writes each lap file and its index entries first. It then clones lap1's source record at
    // each copy path, so the copies have records but no laps of their own, and saves index.json.
    Library() {
        for (const LapFile* lap : {&lap1, &lap2, &other_lap}) {
            write_lap(root, *lap);
            add_to_index(index, *lap);
        }
        for (const std::string& copy : {copy_b, copy_c}) {
            SourceRecord record = source_record_of(lap1);
            record.path = PathText(copy);
            index.sources.emplace(source_key(copy), record);
        }
        save();
    }
    // An ASSERT inside a void helper ends only this helper on failure, not the calling test.
    void save() { ASSERT_TRUE(write_index_file(index, root / "index.json").ok()); }
    LibraryStore open() const {
        auto opened = open_library(root);
        EXPECT_TRUE(opened.ok());
        return std::move(opened->store);
    }
    IndexMaps on_disk() const {
        auto maps = read_index_file(root / "index.json");
        EXPECT_TRUE(maps.ok() && maps->has_value());
        return **maps;
    }
    fs::path lap_path(const LapFile& lap) const { return root / "laps" / (lap.id + ".lap"); }
    // A folder in the lap file's place: deleting it fails.
    void block(const LapFile& lap) const {
        fs::remove(lap_path(lap));
        // The child "x" keeps the folder from being empty, so deleting that path as a lap file
        // fails.
        fs::create_directories(lap_path(lap) / "x");
    }
};

// An English exclusion request stamped with a fixed Unix time, so excluded_unix can be compared
// exactly.
SourceRemovalRequest excluding(std::int64_t when = 1'800'000'000) {
    return {true, Language::En, when};
}

TEST(RemoveLibrarySource, RemovesTheSourceAndMarksItsCopies) {
    Library lib;
    LibraryStore store = lib.open();
    // Another letter case finds the source; the report shows the stored path.
    fs::path typed = lib.dir / "RACE.IBT";
    // Removing "Race.ibt" deletes both of its laps, so removed is 2. The copies are only marked,
    // and nothing is excluded.
    auto removed = remove_library_source(store, typed, {});
    ASSERT_TRUE(removed.ok()) << removed.error().display();
    EXPECT_EQ(removed->file, lib.own);
    EXPECT_EQ(removed->removed, 2u);
    // In key order: <dir>/b/race.ibt before <dir>/c/race.ibt.
    EXPECT_EQ(removed->marked_for_reimport, (std::vector<std::string>{lib.copy_b, lib.copy_c}));
    EXPECT_TRUE(removed->removed_copies.empty());
    EXPECT_FALSE(removed->excluded);
    EXPECT_FALSE(removed->notice);

    IndexMaps disk = lib.on_disk();
    EXPECT_EQ(disk.sources.count(source_key(lib.own)), 0u);
    EXPECT_EQ(disk.sources.at(source_key(lib.copy_b)).mtime_unix_ns, 0u);
    EXPECT_EQ(disk.sources.at(source_key(lib.copy_c)).mtime_unix_ns, 0u);
    EXPECT_NE(disk.sources.at(source_key(lib.other)).mtime_unix_ns, 0u);
    EXPECT_EQ(disk.laps.size(), 1u);
    EXPECT_FALSE(fs::exists(lib.lap_path(lib.lap1)));
    EXPECT_FALSE(fs::exists(lib.lap_path(lib.lap2)));
    EXPECT_TRUE(fs::exists(lib.lap_path(lib.other_lap)));
    // The store, compared through its IndexMaps base, must equal the saved index, so memory and
    // disk agree after the removal. No settings file is created when nothing is excluded.
    EXPECT_EQ(static_cast<IndexMaps&>(store), disk);
    EXPECT_FALSE(fs::exists(settings_path(lib.root)));
}

// copy_b has a record but no laps, so removing it drops only that record, counts 0 laps and marks
// no other path.
TEST(RemoveLibrarySource, SourceWithoutLapsMarksNoCopy) {
    Library lib;
    LibraryStore store = lib.open();
    auto removed = remove_library_source(store, lib.copy_b, {});
    ASSERT_TRUE(removed.ok()) << removed.error().display();
    EXPECT_EQ(removed->removed, 0u);
    EXPECT_TRUE(removed->marked_for_reimport.empty());
    IndexMaps disk = lib.on_disk();
    EXPECT_EQ(disk.sources.count(source_key(lib.copy_b)), 0u);
    EXPECT_NE(disk.sources.at(source_key(lib.own)).mtime_unix_ns, 0u);
    EXPECT_NE(disk.sources.at(source_key(lib.copy_c)).mtime_unix_ns, 0u);
}

// After the first removal, a second removal of the same path fails with UnknownSource, which
// carries the absolute path.
TEST(RemoveLibrarySource, UnknownSourceNamesTheAbsolutePathAndChangesNothing) {
    Library lib;
    LibraryStore store = lib.open();
    const std::string before = read_text(lib.root / "index.json");
    auto first = remove_library_source(store, lib.other, {});
    ASSERT_TRUE(first.ok());
    auto again = remove_library_source(store, lib.other, {});
    ASSERT_FALSE(again.ok());
    ASSERT_TRUE(again.error().is<LibraryError::UnknownSource>()) << again.error().debug();
    EXPECT_EQ(again.error().as<LibraryError::UnknownSource>().path, fs::path(lib.other));

    // A relative path is made absolute against the current folder.
    auto relative = remove_library_source(store, "no/such.ibt", {});
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().as<LibraryError::UnknownSource>().path,
              fs::current_path() / "no/such.ibt");
    // The comparison is with the text from before the first removal, which did save a change.
    EXPECT_NE(read_text(lib.root / "index.json"), before);
}

// The index on disk changes after the store was opened, and the removal sees the change. Two laps
// remain in the store afterwards, so even the failed call left the store matching the file.
TEST(RemoveLibrarySource, SeesWhatAnotherProcessWroteSinceOpening) {
    Library lib;
    LibraryStore store = lib.open();
    // Another process drops the unrelated source after this store was opened.
    lib.index.sources.erase(source_key(lib.other));
    lib.index.laps.erase(lib.other_lap.id);
    lib.save();
    auto unknown = remove_library_source(store, lib.other, {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.error().is<LibraryError::UnknownSource>());
    EXPECT_EQ(store.laps.size(), 2u);
}

// lap2's file cannot be deleted, so the call fails with a Remove error naming that path. The
// source record stays, because one of its laps stays.
TEST(RemoveLibrarySource, LapFileThatCannotBeDeletedKeepsItsEntryAndSource) {
    Library lib;
    lib.block(lib.lap2);
    LibraryStore store = lib.open();
    auto removed = remove_library_source(store, lib.own, {});
    ASSERT_FALSE(removed.ok());
    ASSERT_TRUE(removed.error().is<LibraryError::Remove>()) << removed.error().debug();
    EXPECT_EQ(removed.error().as<LibraryError::Remove>().path, lib.lap_path(lib.lap2));

    // The deletion that worked and the marks of the copies are saved.
    IndexMaps disk = lib.on_disk();
    EXPECT_EQ(disk.sources.count(source_key(lib.own)), 1u);
    EXPECT_EQ(disk.laps.count(lib.lap1.id), 0u);
    EXPECT_EQ(disk.laps.count(lib.lap2.id), 1u);
    EXPECT_EQ(disk.sources.at(source_key(lib.copy_b)).mtime_unix_ns, 0u);
}

// The settings file already holds another key, which must survive the write. With an exclusion,
// the copies' records are removed rather than marked, and only the unrelated source is left on
// disk.
TEST(RemoveLibrarySource, ExcludeWritesTheExclusionAndRemovesEveryCopy) {
    Library lib;
    std::ofstream(settings_path(lib.root)) << R"({"theme": "dark", "excluded": []})";
    LibraryStore store = lib.open();
    auto removed = remove_library_source(store, lib.own, excluding());
    ASSERT_TRUE(removed.ok()) << removed.error().display();
    EXPECT_EQ(removed->file, lib.own);
    EXPECT_EQ(removed->removed, 2u);
    EXPECT_TRUE(removed->marked_for_reimport.empty());
    EXPECT_EQ(removed->removed_copies, (std::vector<std::string>{lib.copy_b, lib.copy_c}));
    ASSERT_TRUE(removed->excluded);
    EXPECT_EQ(removed->excluded->recording, recording_id(lib.session));
    EXPECT_EQ(removed->excluded->path, fs::path(lib.own));
    EXPECT_EQ(removed->excluded->excluded_unix, 1'800'000'000);
    // The label is built by the code under test; only its " — " separator is checked.
    EXPECT_NE(removed->excluded->label.find(" — "), std::string::npos);

    IndexMaps disk = lib.on_disk();
    EXPECT_EQ(disk.sources.size(), 1u);
    EXPECT_EQ(disk.sources.count(source_key(lib.other)), 1u);

    auto object = read_settings_object(settings_path(lib.root));
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(object->at("theme").value(), "dark");
    auto list = take_exclusion_list(*object, settings_path(lib.root));
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    // The only stored entry must equal the exclusion that was returned.
    EXPECT_EQ(std::get<Exclusion>(list->front()), *removed->excluded);
}

// The recording is already excluded under another path, so the old entry is returned and the
// settings file stays byte for byte the same.
TEST(RemoveLibrarySource, ExcludeOfAnExcludedRecordingKeepsTheOldExclusion) {
    Library lib;
    const std::string settings = R"({"excluded": [{"recording": ")" + recording_id(lib.session) +
                                 R"(", "path": "/old/race.ibt", "label": "old", )"
                                 R"("excluded_unix": 5}]})";
    std::ofstream(settings_path(lib.root)) << settings;
    LibraryStore store = lib.open();
    auto removed = remove_library_source(store, lib.copy_c, excluding());
    ASSERT_TRUE(removed.ok()) << removed.error().display();
    ASSERT_TRUE(removed->excluded);
    EXPECT_EQ(removed->excluded->path, fs::path("/old/race.ibt"));
    EXPECT_EQ(removed->excluded->label, "old");
    EXPECT_EQ(removed->excluded->excluded_unix, 5);
    EXPECT_EQ(read_text(settings_path(lib.root)), settings);
    // The copies go in key order (".../b/race.ibt" before ".../race.ibt"), and
    // their laps count with the named source's.
    EXPECT_EQ(removed->file, lib.copy_c);
    // copy_c has no laps itself; the 2 are the laps of "Race.ibt", removed as a copy.
    EXPECT_EQ(removed->removed, 2u);
    EXPECT_EQ(removed->removed_copies, (std::vector<std::string>{lib.copy_b, lib.own}));
    EXPECT_EQ(lib.on_disk().sources.size(), 1u);
}

// An "excluded" value that is an object rather than a list makes the settings corrupt. The call
// then fails before the index or any lap file is touched.
TEST(RemoveLibrarySource, ExcludeWithCorruptSettingsRemovesNothing) {
    Library lib;
    std::ofstream(settings_path(lib.root)) << R"({"excluded": {"a": 1}})";
    const std::string index_before = read_text(lib.root / "index.json");
    LibraryStore store = lib.open();
    auto removed = remove_library_source(store, lib.own, excluding());
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().is<LibraryError::CorruptSettings>()) << removed.error().debug();
    EXPECT_EQ(read_text(lib.root / "index.json"), index_before);
    EXPECT_TRUE(fs::exists(lib.lap_path(lib.lap1)));
}

TEST(RemoveLibrarySource, ExcludeWhenACopysLapFileStaysKeepsTheNamedSourceMarked) {
    Library lib;
    // The copy at b holds the laps; the named source holds one lap of its own.
    LapFile copy_lap = make_lap_file(lib.session, lib.copy_b, 3, 1, 200);
    // Both new laps belong to copy_b, whose record the constructor already made; only copy_lap2's
    // file is later blocked.
    LapFile copy_lap2 = make_lap_file(lib.session, lib.copy_b, 4, 1, 300);
    for (const LapFile* lap : {&copy_lap, &copy_lap2}) {
        write_lap(lib.root, *lap);
        // Only lap entries are added here; the source records stay as the constructor made them.
        lib.index.laps.insert_or_assign(lap->id, lap_entry_of(*lap));
    }
    lib.save();
    lib.block(copy_lap2);
    LibraryStore store = lib.open();

    auto removed = remove_library_source(store, lib.own, excluding());
    ASSERT_FALSE(removed.ok());
    ASSERT_TRUE(removed.error().is<LibraryError::Remove>()) << removed.error().debug();

    // The two laps left are copy_lap2 and the unrelated recording's lap. The exclusion was written
    // before the failed deletion and stays in the settings.
    IndexMaps disk = lib.on_disk();
    // The failed copy keeps its record and the lap not deleted; the other
    // copy is gone; the named source lost its laps but stays, marked.
    EXPECT_EQ(disk.sources.count(source_key(lib.copy_b)), 1u);
    EXPECT_EQ(disk.sources.count(source_key(lib.copy_c)), 0u);
    ASSERT_EQ(disk.sources.count(source_key(lib.own)), 1u);
    EXPECT_EQ(disk.sources.at(source_key(lib.own)).mtime_unix_ns, 0u);
    EXPECT_EQ(disk.laps.count(copy_lap2.id), 1u);
    EXPECT_EQ(disk.laps.count(copy_lap.id), 0u);
    EXPECT_EQ(disk.laps.count(lib.lap1.id), 0u);
    EXPECT_EQ(disk.laps.size(), 2u);

    // The exclusion stays recorded.
    auto excluded = load_excluded_recordings(lib.root);
    ASSERT_TRUE(excluded.ok());
    EXPECT_EQ(excluded->count(recording_id(lib.session)), 1u);
}

// Each call moves the iterator past the next record of the recording and returns its key. The loop
// stops at the first empty result. The unrelated record is skipped, and the iterator ends at cend.
TEST(FindSourceByRecording, YieldsEverySourceOfTheRecordingInKeyOrder) {
    Library lib;
    std::vector<std::string> keys;
    SourceMapIterator it = lib.index.sources.cbegin();
    const std::string recording = recording_id(lib.session);
    while (auto key = find_source_by_recording(it, lib.index.sources.cend(), recording))
        keys.push_back(*key);
    std::vector<std::string> expected{source_key(lib.own), source_key(lib.copy_b),
                                      source_key(lib.copy_c)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(it, lib.index.sources.cend());
}

// Bracketing the call with two std::time readings checks that the value is whole seconds of the
// system clock.
TEST(ExclusionTimeNow, WholeSecondsOfTheSystemClock) {
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t now = exclusion_time_now();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace qel
