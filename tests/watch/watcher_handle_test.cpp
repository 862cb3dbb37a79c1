/*
 * Tests starting, rechecking and stopping a folder watcher. start_watcher returns either a
 * WatcherHandle or a WatchError whose text comes in English and Polish. The handle's events()
 * channel delivers FileReady and Warning events. Faults injected into the change notifier make the
 * watcher fall back to polling, and it must warn before reporting any file. Files are aged with
 * set_age so they already pass the stability wait. The last tests require stop_watcher and
 * destroying the handle to return quickly, even with an hour between scans.
 */
#include "watch/watcher_handle.h"

#include <gtest/gtest.h>

#include <thread>

#include "model/text.h"
#include "platform/path_text.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"
#include "watch/watch_test_support.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using namespace watch_test;
namespace fs = std::filesystem;

// Watch settings for "ibt" with the given stability wait and polling interval. The 20 ms default
// keeps scans frequent enough for quick tests.
WatchConfig config(std::chrono::nanoseconds stable_for,
                   std::chrono::nanoseconds poll_interval = 20ms) {
    return WatchConfig{"ibt", stable_for, poll_interval};
}

// Makes the change notifier fail while the guard lives.
class NotifierFaultGuard {
public:
    // The fault is set in shared notifier state until the destructor puts it back to None. Later
    // tests then get a working notifier.
    NotifierFaultGuard(NotifierFault stage, OsError error) {
        set_change_notifier_fault(stage, std::move(error));
    }
    ~NotifierFaultGuard() { set_change_notifier_fault(NotifierFault::None); }
};

// A failed start records a test failure with the error's debug text and returns null. The caller's
// ASSERT_TRUE then stops the test.
std::unique_ptr<WatcherHandle> start(const fs::path& folder, WatchConfig cfg) {
    auto handle = start_watcher(folder, std::move(cfg));
    if (!handle) ADD_FAILURE() << handle.error().debug();
    return handle ? std::move(*handle) : nullptr;
}

TEST(StartWatcher, NotADirectoryNamesThePathAsPassed) {
    TempDir dir;
    write_file(dir / "file", 3);
    // Both a missing path and a regular file must be refused.
    std::vector<fs::path> folders{dir / "missing", dir / "file"};
    // Relative to the current folder (none where the temporary folder is on
    // another drive).
    if (const fs::path relative = fs::relative(dir / "file"); !relative.empty())
        folders.push_back(relative);
    for (const fs::path& folder : folders) {
        const std::string shown = path_to_utf8(folder);
        SCOPED_TRACE(shown);
        auto handle = start_watcher(folder, config(1s));
        ASSERT_FALSE(handle);
        const WatchError& error = handle.error();
        // The error keeps the path exactly as passed, relative paths included. The texts show the
        // path in UTF-8.
        EXPECT_EQ(error.as<WatchError::NotADirectory>().path, folder);
        EXPECT_EQ(error.texts().en, "folder " + shown + " does not exist or is not a folder");
        EXPECT_EQ(error.texts().pl, "folder " + shown + " nie istnieje albo nie jest folderem");
        EXPECT_EQ(watch_error_debug(error), "NotADirectory(" + debug_quoted(shown) + ")");
    }
}

TEST(StartWatcher, ErrorTextFollowsSharedLanguageAtEachFormatting) {
    WatchError error{WatchError::NotADirectory{"a\"b"}};
    // shared_language is global. Saving and later restoring it keeps other tests unaffected.
    const auto saved = shared_language.load();
    // Per the expected texts, 1 selects Polish and 0 English. The text is chosen each time it is
    // formatted.
    shared_language.store(1);
    EXPECT_EQ(watch_error_text(error), "folder a\"b nie istnieje albo nie jest folderem");
    shared_language.store(0);
    EXPECT_EQ(watch_error_text(error), "folder a\"b does not exist or is not a folder");
    shared_language.store(saved);
    // The debug form quotes the path and escapes its inner quote, whatever the language.
    EXPECT_EQ(watch_error_debug(error), "NotADirectory(\"a\\\"b\")");
}

TEST(StartWatcher, LinkToFolderIsWatchedWithNotifier) {
    TempDir dir;
    TempDir links;
    const test::FolderLink link(dir.path(), links / "telemetry");
    // Stops the test if the folder link could not be made.
    ASSERT_TRUE(link.made());
    auto handle = start(links / "telemetry", config(100ms));
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->has_notifier());
    write_file(dir / "a.ibt", 10);
    // The event names the file under the watched link path, not under the real folder.
    EXPECT_EQ(ready_path(next_event(handle->events())), links / "telemetry" / "a.ibt");
}

TEST(StartWatcher, NotifierUnavailableWarnsFirstAndFilesAreStillReported) {
    TempDir dir;
    write_file(dir / "a.ibt", 10);
    // Aged 60 s, the file already meets the 100 ms stability wait at the first scan.
    set_age(dir / "a.ibt", 60s);
    const OsError too_many = OsError::of_kind(OsErrorKind::TooManyOpenFiles);
    // Creating the notifier fails with "too many open files" for as long as this guard lives.
    NotifierFaultGuard fault(NotifierFault::Create, too_many);
    auto handle = start(dir.path(), config(100ms, 500ms));
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->has_notifier());

    // The warning must arrive before any file event.
    auto first = next_event(handle->events());
    ASSERT_TRUE(first);
    const auto* warning = std::get_if<WatchEvent::Warning>(&first->value);
    ASSERT_TRUE(warning);
    const std::string folder = path_to_utf8(dir.path());
    const std::string why = too_many.message();
    // A 500 ms polling interval is shown as 0.5 s.
    EXPECT_EQ(warning->text.en, "cannot enable system notifications about changes in folder " +
                                    folder + " (" + why +
                                    "); watching it only by polling every 0.5 s");
    EXPECT_EQ(warning->text.pl, "nie można włączyć powiadomień systemowych o zmianach w folderze " +
                                    folder + " (" + why +
                                    "); obserwuję go tylko przez sprawdzanie co 0.5 s");

    EXPECT_EQ(ready_path(next_event(handle->events())), dir / "a.ibt");
    write_file(dir / "b.ibt", 10);
    // Without a notifier, the new file is still found, by polling alone.
    EXPECT_EQ(ready_path(next_event(handle->events())), dir / "b.ibt");
}

TEST(StartWatcher, WatchLimitReachedNamesTheFolder) {
    TempDir dir;
    // inotify tells its watch limit as "no space"; Windows has no such limit
    // and the system's text stands, still followed by the folder.
    const OsError no_space = OsError::of_kind(OsErrorKind::NoSpace);
    // Here the fault hits adding the watch for the folder, not creating the notifier.
    NotifierFaultGuard fault(NotifierFault::Watch, no_space);
    auto handle = start(dir.path(), config(100ms, 2s));
    ASSERT_TRUE(handle);
    auto first = next_event(handle->events());
    ASSERT_TRUE(first);
    const auto* warning = std::get_if<WatchEvent::Warning>(&first->value);
    ASSERT_TRUE(warning);
    const std::string folder = path_to_utf8(dir.path());
    // When the error counts as the watch limit, a fixed text replaces the system message. Either
    // way, the quoted folder follows.
    const std::string why =
        no_space.watch_limit() ? "OS file watch limit reached." : no_space.message();
    EXPECT_EQ(warning->text.en, "cannot enable system notifications about changes in folder " +
                                    folder + " (" + why + " about [" + debug_quoted(folder) +
                                    "]); watching it only by polling every 2 s");
}

TEST(PollingFallbackNotice, IntervalInShortestSeconds) {
    const struct {
        std::chrono::nanoseconds interval;
        const char* shown;
    } cases[] = {{500ms, "0.5"}, {2s, "2"}, {1ns, "0.000000001"}, {3600s, "3600"}, {0ns, "0"}};
    for (const auto& c : cases) {
        const Bilingual notice = polling_fallback_notice("dir", c.interval, "why");
        EXPECT_EQ(notice.en, std::string("cannot enable system notifications about changes in "
                                         "folder dir (why); watching it only by polling every ") +
                                 c.shown + " s");
    }
}

TEST(WatcherHandle, RecheckReportsTheFileAgain) {
    TempDir dir;
    write_file(dir / "a.ibt", 10);
    set_age(dir / "a.ibt", 60s);
    auto handle = start(dir.path(), config(100ms));
    ASSERT_TRUE(handle);
    ASSERT_EQ(ready_path(next_event(handle->events())), dir / "a.ibt");
    // Once reported, the file is not reported again unprompted within 200 ms.
    EXPECT_FALSE(next_event(handle->events(), 200ms));
    // A recheck makes the unchanged file be reported once more.
    request_recheck(*handle, dir / "a.ibt");
    EXPECT_EQ(ready_path(next_event(handle->events())), dir / "a.ibt");
}

TEST(WatcherHandle, StopIsPromptAndLeavesEventsDisconnected) {
    TempDir dir;
    write_file(dir / "a.ibt", 10);
    set_age(dir / "a.ibt", 60s);
    // An hour between scans: the watcher waits on its input channel.
    auto handle = start(dir.path(), config(0s, 3600s));
    ASSERT_TRUE(handle);
    ASSERT_EQ(ready_path(next_event(handle->events())), dir / "a.ibt");
    request_recheck(*handle, dir / "a.ibt");  // waits for the next scan, an hour away

    const auto start_time = std::chrono::steady_clock::now();
    // Stopping must end the watcher's wait on its input channel rather than wait out the hour-long
    // interval.
    stop_watcher(*handle);
    // Not the hour to the next scan.
    EXPECT_LT(std::chrono::steady_clock::now() - start_time, test::k_hang_limit);
    // After stopping, the handle holds no notifier.
    EXPECT_FALSE(handle->has_notifier());

    // No further scan ran; the channel is closed.
    EXPECT_EQ(handle->events().recv_for(1h).status, RecvStatus::Disconnected);

    // Rechecks and stops after the end are quiet.
    request_recheck(*handle, dir / "a.ibt");
    stop_watcher(*handle);
}

TEST(WatcherHandle, DestructorStopsAndJoinsPromptly) {
    TempDir dir;
    // Tries both an hour-long interval and a zero interval. Either must end quickly on
    // destruction.
    for (auto poll : {std::chrono::nanoseconds(3600s), std::chrono::nanoseconds(0s)}) {
        auto handle = start(dir.path(), config(0s, poll));
        ASSERT_TRUE(handle);
        // Gives the watcher time to start running before the handle is destroyed.
        std::this_thread::sleep_for(50ms);
        const auto start_time = std::chrono::steady_clock::now();
        // Destroying the handle stops the watcher and joins it, so this call blocks until the
        // watcher ends.
        handle.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start_time, test::k_hang_limit);
    }
}

}  // namespace
}  // namespace qel
