#include "library/library_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "library/index_file.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lock_holder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double seconds(std::chrono::seconds d) { return static_cast<double>(d.count()); }

using test::k_hang_limit;
using test::LockHolder;

TEST(LibraryLock, HeldByAnotherProcessOpenWithoutIndexIsLockedValidIndexIsNot) {
    TempDir dir;
    fs::create_directories(dir / "laps");
    std::ofstream(dir / "laps" / "1-1-1-abcdef01.lap") << "x";

    LockHolder holder(dir.path());
    ASSERT_TRUE(holder.held());

    // No index.json but a .lap file: the open must wait for the lock.
    auto start = Clock::now();
    auto opened = open_library(dir.path());
    const double waited = seconds_since(start);
    ASSERT_FALSE(opened.ok());
    ASSERT_TRUE(opened.error().is<LibraryError::Locked>());
    EXPECT_EQ(opened.error().text(Language::En), "the library is busy in another process: lock " +
                                                     path_to_utf8(dir / "index.lock") +
                                                     " was not released within 10 s");
    // The whole 10 s, then given up (not hung).
    EXPECT_GE(waited, 9.9);
    EXPECT_LT(waited, 10 + seconds(k_hang_limit));

    // A valid index.json is read without the lock, whoever holds it (a wait
    // for the lock would end in Locked, as above).
    auto maps = sample_index(dir.path(), 1, 1);
    ASSERT_TRUE(write_index_file(maps, dir / "index.json").ok());
    auto valid = open_library(dir.path());
    ASSERT_TRUE(valid.ok()) << valid.error().text(Language::En);
    EXPECT_EQ(valid->store.laps.size(), 1u);
}

// The waiting taker sees the release, whenever it comes: it does not wait
// out its timeout, and it never gets the lock while the holder has it.
TEST(LibraryLock, ReleaseByAnotherProcessEndsTheWait) {
    TempDir dir;
    LockHolder holder(dir.path());
    ASSERT_TRUE(holder.held());
    std::atomic<bool> releasing{false};
    std::thread releaser([&] {
        // A moment for the taker to start waiting; a slow start changes nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        releasing = true;
        holder.release();
    });
    const auto timeout = 2 * k_hang_limit;
    auto start = Clock::now();
    auto lock = take_library_lock(dir.path(), timeout);
    const bool after_release = releasing;
    const double waited = seconds_since(start);
    releaser.join();
    ASSERT_TRUE(lock.ok()) << lock.error().text(Language::En);
    EXPECT_TRUE(after_release);
    EXPECT_LT(waited, seconds(timeout) / 2);
}

#ifdef _WIN32
// TerminateProcess leaves no chance to unlock: the system must drop the lock.
TEST(LibraryLock, HolderKilledReleasesTheLock) {
    TempDir dir;
    LockHolder holder(dir.path());
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(take_library_lock(dir.path(), std::chrono::seconds(0)).ok());
    holder.kill();
    holder.release();
    EXPECT_TRUE(take_library_lock(dir.path(), k_hang_limit).ok());
}
#endif

TEST(LibraryLock, SecondTakeInOneProcessWaitsLikeAnotherProcess) {
    TempDir dir;
    std::ofstream(dir / "index.lock") << "keep me";
    {
        auto first = take_library_lock(dir.path(), k_library_lock_timeout);
        ASSERT_TRUE(first.ok());
        auto start = Clock::now();
        auto second = take_library_lock(dir.path(), std::chrono::milliseconds(300));
        ASSERT_FALSE(second.ok());
        ASSERT_TRUE(second.error().is<LibraryError::Locked>());
        EXPECT_EQ(second.error().as<LibraryError::Locked>().waited_s, 0.3);
        EXPECT_GE(seconds_since(start), 0.3);
        EXPECT_LT(seconds_since(start), 0.3 + seconds(k_hang_limit));
    }
    // Dropped: free again; the lock file keeps its content.
    EXPECT_TRUE(take_library_lock(dir.path(), std::chrono::seconds(0)).ok());
    std::stringstream content;
    content << std::ifstream(dir / "index.lock").rdbuf();
    EXPECT_EQ(content.str(), "keep me");
}

TEST(LibraryLock, LockFileThatCannotBeOpenedIsLockError) {
    TempDir dir;
    fs::create_directory(dir / "index.lock");
    auto lock = take_library_lock(dir.path(), std::chrono::seconds(1));
    ASSERT_FALSE(lock.ok());
    ASSERT_TRUE(lock.error().is<LibraryError::Lock>());
    // Told as a folder on both systems, not as "access denied" (Windows).
    EXPECT_TRUE(lock.error().as<LibraryError::Lock>().source.is_a_folder())
        << lock.error().as<LibraryError::Lock>().source.message();
    // A library folder that does not exist.
    EXPECT_TRUE(
        take_library_lock(dir / "none", std::chrono::seconds(1)).error().is<LibraryError::Lock>());
}

}  // namespace
}  // namespace qel
