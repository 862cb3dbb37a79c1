#include "library/library_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "library/atomic_write.h"
#include "library/library_folder.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ids_of(const std::vector<const LapEntry*>& laps) {
    std::vector<std::string> ids;
    for (const auto* lap : laps) ids.push_back(lap->id);
    return ids;
}

TEST(OpenLibrary, EmptyLibraryOpensWithoutLockOrFiles) {
    TempDir dir;
    for (const fs::path& root : {dir.path(), dir / "missing"}) {
        auto opened = open_library(root);
        ASSERT_TRUE(opened.ok()) << opened.error().display();
        EXPECT_FALSE(opened->notice.has_value());
        EXPECT_TRUE(opened->store.sources.empty() && opened->store.laps.empty());
        EXPECT_FALSE(opened->store.index_stamp.has_value());
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OpenLibrary, MissingOrCorruptIndexGoesToTheRebuildUnderTheLock) {
    TempDir dir;
    fs::create_directories(dir / "laps");
    std::ofstream(dir / "laps" / "1-1-1-abcdef01.lap") << "x";
    // The lap file is skipped; the rebuilt (empty) index is written.
    auto missing = open_library(dir.path());
    ASSERT_TRUE(missing.ok()) << missing.error().display();
    ASSERT_TRUE(missing->notice.has_value());
    EXPECT_EQ(
        missing->notice->en.rfind(
            "no index in " + dir.path().string() + "; rebuilt from 1 lap files; skipped: ", 0),
        0u)
        << missing->notice->en;
    EXPECT_TRUE(fs::exists(dir / "index.lock"));
    EXPECT_TRUE(fs::exists(dir / "index.json"));

    std::ofstream(dir / "index.json", std::ios::trunc) << "";
    auto corrupt = open_library(dir.path());
    ASSERT_TRUE(corrupt.ok());
    ASSERT_TRUE(corrupt->notice.has_value());
    EXPECT_EQ(corrupt->notice->en.rfind("corrupt index in " + dir.path().string() + " (", 0), 0u);
    EXPECT_GT(fs::file_size(dir / "index.json"), 0u);

    // index.json that cannot be read at all is the command's error.
    fs::remove(dir / "index.json");
    fs::create_directory(dir / "index.json");
    auto unreadable = open_library(dir.path());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_TRUE(unreadable.error().is<LibraryError::Read>());
}

TEST(ReloadIndex, EachRuleOnce) {
    TempDir dir;
    const fs::path index = dir / "index.json";
    IndexMaps first = sample_index("/rec", 2, 4);
    ASSERT_TRUE(write_index_file(first, index).ok());
    auto opened = open_library(dir.path());
    ASSERT_TRUE(opened.ok());
    LibraryStore& store = opened->store;
    EXPECT_EQ(static_cast<IndexMaps&>(store), first);

    // Unchanged stamp: nothing read.
    EXPECT_FALSE(reload_index_if_changed(store));

    // Same bytes, new file: only the stamp; the cache stays.
    store.laps_by_source.emplace();
    const auto old_stamp = store.index_stamp;
    ASSERT_TRUE(write_file_atomic(index, *store.index_text).ok());
    EXPECT_FALSE(reload_index_if_changed(store));
    EXPECT_NE(store.index_stamp, old_stamp);
    EXPECT_TRUE(store.laps_by_source.has_value());

    // Other valid content: installed, cache dropped.
    IndexMaps second = sample_index("/rec", 3, 5);
    ASSERT_TRUE(write_index_file(second, index).ok());
    EXPECT_TRUE(reload_index_if_changed(store));
    EXPECT_EQ(static_cast<IndexMaps&>(store), second);
    EXPECT_FALSE(store.laps_by_source.has_value());

    // A text that fails to parse: kept maps, every time.
    ASSERT_TRUE(write_file_atomic(index, "{").ok());
    EXPECT_FALSE(reload_index_if_changed(store));
    EXPECT_FALSE(reload_index_if_changed(store));
    EXPECT_EQ(static_cast<IndexMaps&>(store), second);

    // Gone: the library became empty, once.
    fs::remove(index);
    EXPECT_TRUE(reload_index_if_changed(store));
    EXPECT_TRUE(store.sources.empty() && store.laps.empty());
    EXPECT_FALSE(reload_index_if_changed(store));
}

TEST(SaveIndex, WritesTextAndStampAndAFailedSaveForgetsBoth) {
    TempDir dir;
    LibraryStore store(dir.path());
    static_cast<IndexMaps&>(store) = sample_index("/rec", 1, 2);
    store.laps_by_source.emplace();
    ASSERT_TRUE(save_index(store).ok());
    EXPECT_FALSE(store.laps_by_source.has_value());
    {
        // Closed before the file is removed: Windows refuses to remove an open file.
        std::ifstream in(dir / "index.json", std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(store.index_text, content);
    }
    EXPECT_EQ(store.index_stamp, file_version(dir / "index.json"));
    EXPECT_FALSE(reload_index_if_changed(store));

    // A folder in index.json's place: the save fails and the stamp goes, so
    // the next reload reads the file again.
    fs::remove(dir / "index.json");
    fs::create_directory(dir / "index.json");
    EXPECT_FALSE(save_index(store).ok());
    EXPECT_FALSE(store.index_stamp.has_value());
    EXPECT_FALSE(store.index_text.has_value());
    fs::remove(dir / "index.json");
    ASSERT_TRUE(write_index_file(sample_index("/rec", 1, 1), dir / "index.json").ok());
    EXPECT_TRUE(reload_index_if_changed(store));
    EXPECT_EQ(store.laps.size(), 1u);
}

TEST(SourceLaps, OrderLookupAndDeletion) {
    TempDir dir;
    LibraryStore store(dir.path());
    static_cast<IndexMaps&>(store) = sample_index("/rec", 2, 6);
    const SourceRecord& source = store.sources.begin()->second;
    const std::string key = store.sources.begin()->first;

    // Another spelling of the path finds the same source.
    std::string upper = source.path.text();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(find_source(store, "/x/../REC/./" + fs::path(upper).filename().string()), &source);
    EXPECT_EQ(find_source(store, upper), &source);
    EXPECT_EQ(find_lap_source(store, store.laps.begin()->second), &store.sources.begin()->second);

    // Equal first_sample: by identifier; a lap naming the source in upper case belongs to it.
    auto laps = laps_of_source(store, key);
    ASSERT_EQ(laps.size(), 3u);
    LapEntry& a = store.laps.at(laps[0]->id);
    LapEntry& b = store.laps.at(laps[2]->id);
    b.record.first_sample = a.record.first_sample;
    b.source = PathText(upper);
    auto ordered = ids_of(laps_of_source(store, key));
    std::vector<std::string> expected = {std::min(a.id, b.id), std::max(a.id, b.id), laps[1]->id};
    EXPECT_EQ(ordered, expected);

    // Delete: one file present, one already missing, one that cannot be deleted.
    fs::create_directories(dir / "laps");
    std::ofstream(lap_file_path(dir.path(), ordered[0])) << "x";
    fs::create_directory(lap_file_path(dir.path(), ordered[2]));
    store.laps_by_source.emplace();
    auto deleted = delete_source_laps(store, key);
    EXPECT_EQ(deleted.removed, 2u);
    ASSERT_TRUE(deleted.first_error.has_value());
    EXPECT_TRUE(deleted.first_error->is<LibraryError::Remove>());
    EXPECT_FALSE(store.laps_by_source.has_value());
    EXPECT_EQ(ids_of(laps_of_source(store, key)), std::vector<std::string>{ordered[2]});
    EXPECT_EQ(store.laps.size(), 4u);
    EXPECT_FALSE(fs::exists(lap_file_path(dir.path(), ordered[0])));
    EXPECT_EQ(clone_source_record(source), source);
}

}  // namespace
}  // namespace qel
