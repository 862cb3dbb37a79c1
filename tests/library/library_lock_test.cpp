#include "library/library_lock.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "library/index_file.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "support/child_process.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Another process holding index.lock until `release` or its end.
#ifdef _WIN32
using LockHolder = test::LockHolderProcess;
#else
class LockHolder {
public:
    explicit LockHolder(const fs::path& root) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            auto lock = take_library_lock(root, std::chrono::seconds(1));
            char byte = lock ? 'y' : 'n';
            (void)::write(ready[1], &byte, 1);
            (void)::read(go[0], &byte, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        release_fd_ = go[1];
        char byte = 0;
        (void)::read(ready[0], &byte, 1);
        ::close(ready[0]);
        held_ = byte == 'y';
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    void release() {
        if (pid_ <= 0) return;
        ::close(release_fd_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool held_ = false;
};
#endif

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
    EXPECT_GE(waited, 9.9);
    EXPECT_LT(waited, 11.0);

    // A valid index.json is read without the lock, whoever holds it.
    auto maps = sample_index(dir.path(), 1, 1);
    ASSERT_TRUE(write_index_file(maps, dir / "index.json").ok());
    start = Clock::now();
    auto valid = open_library(dir.path());
    ASSERT_TRUE(valid.ok());
    EXPECT_LT(seconds_since(start), 0.5);
    EXPECT_EQ(valid->store.laps.size(), 1u);
}

TEST(LibraryLock, ReleaseByAnotherProcessIsSeenWithinAPause) {
    TempDir dir;
    LockHolder holder(dir.path());
    ASSERT_TRUE(holder.held());
    auto start = Clock::now();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        holder.release();
    });
    auto lock = take_library_lock(dir.path(), std::chrono::seconds(10));
    releaser.join();
    ASSERT_TRUE(lock.ok());
    const double waited = seconds_since(start);
    EXPECT_GE(waited, 0.39);
    EXPECT_LT(waited, 0.4 + 0.25);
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
    auto start = Clock::now();
    EXPECT_TRUE(take_library_lock(dir.path(), std::chrono::seconds(1)).ok());
    EXPECT_LT(seconds_since(start), 0.5);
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
        EXPECT_LT(seconds_since(start), 0.3 + 0.25);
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
