// The recording cache: one read per file text, another read for another
// text naming the same file, the reader's and the resolver's errors passed
// on, and a reference to a file text that was never loaded.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli/language.h"

#include "cli/recording_cache.h"
#include "support/drive.h"
#include "support/ibt_writer.h"

namespace qel {
namespace {

class RecordingCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (dir_.path() / "drive.ibt").string();
        truth_ = write_drive_file(DriveSpec{}, path_);
    }
    TempDir dir_;
    std::string path_;
    DriveTruth truth_;
};

TEST_F(RecordingCacheTest, SameTextReadTwice) {
    RecordingCache cache;
    ASSERT_TRUE(load_recording(cache, path_).ok());
    const LoadedRecording* first = &cache.at(path_);
    EXPECT_EQ(sample_table_len(first->samples), truth_.record_count);
    EXPECT_EQ(first->laps.size(), 5u);  // out lap, three full laps, the last one
    EXPECT_EQ(first->session.track.length_m, 4000.0);

    // With the file gone, the same text still loads (nothing is read), and
    // the entry is the one loaded before.
    std::filesystem::remove(path_);
    ASSERT_TRUE(load_recording(cache, path_).ok());
    EXPECT_EQ(&cache.at(path_), first);
    EXPECT_EQ(cache.size(), 1u);

    // Another text for the same file is another key and reads the file.
    const std::string other = (dir_.path() / "." / "drive.ibt").string();
    auto again = load_recording(cache, other);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().chain_text().find("drive.ibt"), std::string::npos);
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(RecordingCacheTest, FindWrongLapOrError) {
    // The messages are in the process language, which the environment may set;
    // the program fixes it before anything else, and so does this test.
    const char* no_lap_9 =
        current_language() == Language::Pl ? "nie ma okrążenia 9" : "has no lap 9";
    RecordingCache cache;
    ASSERT_TRUE(load_recording(cache, path_).ok());

    auto found = find_cached_lap(cache, LapRef{path_, 3, std::nullopt});
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value().lap->number, 3);
    EXPECT_EQ(found.value().lap->kind, LapKind::Full);
    EXPECT_EQ(found.value().recording, &cache.at(path_));

    auto missing = find_cached_lap(cache, LapRef{path_, 9, std::nullopt});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message().find(no_lap_9), std::string::npos)
        << missing.error().message();

    auto unloaded = find_cached_lap(cache, LapRef{"other.ibt", 1, std::nullopt});
    ASSERT_FALSE(unloaded.ok());
    EXPECT_TRUE(unloaded.error().causes().empty());
    EXPECT_EQ(not_loaded_text_in(Language::En, "other.ibt"), "file other.ibt was not loaded");
    EXPECT_EQ(not_loaded_text_in(Language::Pl, "other.ibt"), "plik other.ibt nie został wczytany");
}

TEST_F(RecordingCacheTest, ReaderErrorLostOrEntryKept) {
    RecordingCache cache;
    auto unreadable = load_recording(cache, (dir_.path() / "none.ibt").string());
    ASSERT_FALSE(unreadable.ok());
    // The reader's text and the operating system's cause.
    EXPECT_EQ(unreadable.error().chain().size(), 2u);
    EXPECT_TRUE(cache.empty());

    DriveSpec no_lap;
    no_lap.omit(DriveChannel::Lap);
    const std::string no_lap_path = (dir_.path() / "no_lap.ibt").string();
    write_drive_file(no_lap, no_lap_path);
    auto missing = load_recording(cache, no_lap_path);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message().find("Lap"), std::string::npos);
    EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace qel
