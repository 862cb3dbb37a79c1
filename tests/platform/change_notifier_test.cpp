#include "platform/change_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/ibt_writer.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the handler received, for the test thread to wait on.
struct Collected {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<fs::path> paths;
    std::vector<std::string> errors;

    ChangeHandler handler() {
        return [this](ChangeResult r) {
            std::lock_guard lock(mutex);
            if (r) {
                for (auto& p : *r) paths.push_back(p);
            } else {
                errors.push_back(r.error().text);
            }
            changed.notify_all();
        };
    }
    bool wait_for_path(const fs::path& path) {
        std::unique_lock lock(mutex);
        return changed.wait_for(
            lock, 5s, [&] { return std::find(paths.begin(), paths.end(), path) != paths.end(); });
    }
};

TEST(ChangeNotifier, ReportsChangesOfTheFolderOnly) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    Collected collected;
    auto notifier = ChangeNotifier::create(collected.handler());
    ASSERT_TRUE(notifier);
    ASSERT_TRUE((*notifier)->watch(dir.path()));

    { std::ofstream(dir / "sub" / "deep.ibt") << "x"; }
    { std::ofstream(dir / "a.ibt") << "x"; }
    EXPECT_TRUE(collected.wait_for_path(dir / "a.ibt"));
    fs::rename(dir / "a.ibt", dir / "b.ibt");
    EXPECT_TRUE(collected.wait_for_path(dir / "b.ibt"));

    const auto start = std::chrono::steady_clock::now();
    notifier->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    std::lock_guard lock(collected.mutex);
    EXPECT_TRUE(collected.errors.empty());
    EXPECT_EQ(std::count(collected.paths.begin(), collected.paths.end(), dir / "sub" / "deep.ibt"),
              0);
}

TEST(ChangeNotifier, DeletedFolderNamesTheFolder) {
#ifdef _WIN32
    GTEST_SKIP()
        << "a watched folder deleted under Wine gives no change notification; not tried on Windows";
#else
    TempDir parent;
    const fs::path dir = parent / "watched";
    fs::create_directory(dir);
    Collected collected;
    auto notifier = ChangeNotifier::create(collected.handler());
    ASSERT_TRUE(notifier);
    ASSERT_TRUE((*notifier)->watch(dir));
    fs::remove(dir);
    EXPECT_TRUE(collected.wait_for_path(dir));
#endif
}

TEST(ChangeNotifier, WatchFailuresNameThePath) {
#ifdef _WIN32
    GTEST_SKIP() << "expects POSIX error numbers and texts; Windows reports its own";
#else
    TempDir dir;
    { std::ofstream(dir / "file") << "x"; }
    const struct {
        fs::path path;
        std::string text;
    } cases[] = {
        {dir / "missing", "No path was found. about [\"" + (dir / "missing").string() + "\"]"},
        {dir / "file", "Not a directory (os error 20) about [\"" + (dir / "file").string() + "\"]"},
    };
    for (const auto& c : cases) {
        Collected collected;
        auto notifier = ChangeNotifier::create(collected.handler());
        ASSERT_TRUE(notifier);
        auto watched = (*notifier)->watch(c.path);
        ASSERT_FALSE(watched);
        EXPECT_EQ(watched.error().text, c.text);
    }
#endif
}

TEST(ChangeNotifier, FaultHookFailsCreationOrWatching) {
#ifdef _WIN32
    GTEST_SKIP() << "expects POSIX error numbers and texts; Windows reports its own";
#else
    TempDir dir;
    set_change_notifier_fault(NotifierFault::Create, EMFILE);
    auto refused = ChangeNotifier::create([](ChangeResult) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Too many open files (os error 24)");

    set_change_notifier_fault(NotifierFault::Watch, ENOSPC);
    auto created = ChangeNotifier::create([](ChangeResult) {});
    ASSERT_TRUE(created);
    auto watched = (*created)->watch(dir.path());
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error().text,
              "OS file watch limit reached. about [\"" + dir.path().string() + "\"]");
    set_change_notifier_fault(NotifierFault::None, 0);
    EXPECT_TRUE((*created)->watch(dir.path()));
#endif
}

}  // namespace
}  // namespace qel
