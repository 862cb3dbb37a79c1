/*
 * Exercises ChangeNotifier on a watched folder: which paths it reports, how creation and watch
 * failures read, and the fault hook that forces those failures. Collected connects the notifier's
 * handler to the test thread. The handler appends under the mutex and signals the condition
 * variable. wait_for_path blocks until a wanted path appears or the hang limit passes. Each test
 * creates a notifier, watches one folder, changes files on disk and then checks what was
 * collected.
 */
#include "platform/change_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "model/text.h"
#include "platform/path_text.h"
#include "support/hang_limit.h"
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

    // The lambda captures this, so the Collected must outlive the notifier. Each test declares it
    // before the notifier, so it is destroyed after it.
    ChangeHandler handler() {
        return [this](ChangeResult r) {
            std::lock_guard lock(mutex);
            if (r) {
                // A successful result carries a batch of paths; all are appended, duplicates
                // included.
                for (auto& p : *r) paths.push_back(p);
            } else {
                errors.push_back(r.error().text);
            }
            // Waking every waiter lets wait_for_path re-check its predicate against the new paths.
            changed.notify_all();
        };
    }
    bool wait_for_path(const fs::path& path) {
        std::unique_lock lock(mutex);
        // The predicate is checked before any waiting, so a path that arrived earlier counts.
        // False means the hang limit passed without it.
        return changed.wait_for(lock, test::k_hang_limit, [&] {
            return std::find(paths.begin(), paths.end(), path) != paths.end();
        });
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
    // deep.ibt is written before a.ibt, so a report of changes below sub would likely have been
    // collected by the time a.ibt is seen.
    EXPECT_TRUE(collected.wait_for_path(dir / "a.ibt"));
    // A rename must be reported under the new name.
    fs::rename(dir / "a.ibt", dir / "b.ibt");
    EXPECT_TRUE(collected.wait_for_path(dir / "b.ibt"));

    const auto start = std::chrono::steady_clock::now();
    // Destroying the notifier must finish within the hang limit, measured on the steady clock.
    notifier->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::k_hang_limit);
    // Holding the lock keeps the handler from changing the vectors while they are read.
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
    // The deleted folder itself must be reported as the changed path.
    EXPECT_TRUE(collected.wait_for_path(dir));
#endif
}

// " about [...]" with the path in debug form, as the notifier's errors end.
std::string about(const fs::path& path) { return " about [" + debug_quoted(path_to_utf8(path)) + "]"; }

TEST(ChangeNotifier, WatchFailuresNameThePath) {
    TempDir dir;
    { std::ofstream(dir / "file") << "x"; }
    const struct {
        fs::path path;
        std::string text;
    } cases[] = {
        {dir / "missing", "No path was found." + about(dir / "missing")},
        // A file in the folder's place is refused as not a folder.
        {dir / "file", OsError::of_kind(OsErrorKind::NotAFolder).message() + about(dir / "file")},
    };
    // Each case uses a fresh notifier, so a failed watch of one path cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(path_to_utf8(c.path));
        Collected collected;
        auto notifier = ChangeNotifier::create(collected.handler());
        ASSERT_TRUE(notifier);
        auto watched = (*notifier)->watch(c.path);
        ASSERT_FALSE(watched);
        EXPECT_EQ(watched.error().text, c.text);
    }
}

TEST(ChangeNotifier, FaultHookFailsCreationOrWatching) {
    TempDir dir;
    // With the Create fault set, create fails and the error's message is the whole text, with no
    // path appended.
    const OsError too_many = OsError::of_kind(OsErrorKind::TooManyOpenFiles);
    set_change_notifier_fault(NotifierFault::Create, too_many);
    auto refused = ChangeNotifier::create([](ChangeResult) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, too_many.message());

    // inotify tells its watch limit as "no space"; Windows has no such limit
    // and the system's text stands.
    const OsError no_space = OsError::of_kind(OsErrorKind::NoSpace);
    set_change_notifier_fault(NotifierFault::Watch, no_space);
    auto created = ChangeNotifier::create([](ChangeResult) {});
    ASSERT_TRUE(created);
    auto watched = (*created)->watch(dir.path());
    ASSERT_FALSE(watched);
    // The expected text depends on whether this platform reads NoSpace as the watch limit, so one
    // expectation covers both platforms.
    EXPECT_EQ(watched.error().text,
              (no_space.watch_limit() ? "OS file watch limit reached." : no_space.message()) +
                  about(dir.path()));
    // Clearing the fault lets the same notifier watch the folder it just refused.
    set_change_notifier_fault(NotifierFault::None);
    EXPECT_TRUE((*created)->watch(dir.path()));
}

}  // namespace
}  // namespace qel
