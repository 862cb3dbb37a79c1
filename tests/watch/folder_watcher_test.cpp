#include "watch/folder_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/folder.h"
#include "platform/path_text.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"
#include "watch/watch_test_support.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using namespace watch_test;
namespace fs = std::filesystem;

// The watcher thread on a folder, driven through its channels.
class Loop {
public:
    Loop(const fs::path& folder, std::chrono::nanoseconds stable_for,
         std::chrono::nanoseconds poll_interval = 20ms, bool stopped_before_start = false) {
        auto [input_tx, input_rx] = make_channel<WatchInput>();
        auto [event_tx, event_rx] = make_channel<WatchEvent>();
        input = std::move(input_tx);
        events = std::move(event_rx);
        stop_flag = std::make_shared<std::atomic<bool>>(stopped_before_start);
        thread = std::thread(run_watch_loop, folder, WatchConfig{"ibt", stable_for, poll_interval},
                             std::move(input_rx), std::move(event_tx), stop_flag);
    }
    ~Loop() {
        stop_flag->store(true);
        input.send(WatchInput{WatchInput::Stop{}});
        if (thread.joinable()) thread.join();
    }

    void send(WatchInput message) { input.send(std::move(message)); }
    std::optional<WatchEvent> next(std::chrono::nanoseconds wait = test::k_hang_limit) {
        return next_event(events, wait);
    }
    // The thread has ended: the event channel is disconnected once drained.
    bool ended_within(std::chrono::nanoseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (true) {
            auto r = events.recv_until(deadline);
            if (r.status == RecvStatus::Disconnected) return true;
            if (r.status == RecvStatus::Timeout) return false;
        }
    }

    Sender<WatchInput> input;
    Receiver<WatchEvent> events;
    StopFlag stop_flag;
    std::thread thread;
};

TEST(HasWatchedExtension, MatchesLastExtensionIgnoringAsciiCase) {
    struct Case {
        const char* extension;
        fs::path name;
        bool expected;
    } cases[] = {
        {"ibt", path_from_utf8("a.ibt"), true},
        {"ibt", path_from_utf8("A.IBT"), true},
        {".ibt", path_from_utf8("a.b.ibt"), true},
        {"..IbT", path_from_utf8("x.iBt"), true},
        {"ibt", path_from_utf8(".ibt"), false},
        {"ibt", path_from_utf8("a.ibt.part"), false},
        {"ibt", path_from_utf8("a."), false},
        {"", path_from_utf8("a."), true},
        {"ibt", path_from_utf8(".."), false},
        {"ibt", path_from_utf8("ibt"), false},
        {"ibt", path_from_utf8("a.ibtx"), false},
        {"ibt", path_from_utf8("a.ib"), false},
        {"żbt", path_from_utf8("a.Żbt"), false},
        {"żbt", path_from_utf8("a.żBT"), true},
        // A name that is not Unicode is compared by its display text.
        {"ibt", test::not_unicode_path("a.", "bt"), false},
        {"\xef\xbf\xbd"
         "bt",
         test::not_unicode_path("a.", "bt"), true},
    };
    for (const auto& c : cases) {
        WatchConfig config{c.extension, 0s, 0s};
        EXPECT_EQ(has_watched_extension(config, path_to_utf8(c.name)), c.expected)
            << c.extension << " / " << path_to_utf8(c.name);
    }
}

TEST(ScanInterval, ClampedToTenMillisecondsAndOneHour) {
    EXPECT_EQ(scan_interval_for(0s), 10ms);
    EXPECT_EQ(scan_interval_for(9999999ns), 10ms);
    EXPECT_EQ(scan_interval_for(10ms), 10ms);
    EXPECT_EQ(scan_interval_for(500ms), 500ms);
    EXPECT_EQ(scan_interval_for(3600s), 3600s);
    EXPECT_EQ(scan_interval_for(2h), 3600s);
    EXPECT_EQ(scan_interval_for(-1s), 10ms);
}

TEST(SamePathComponents, IgnoresSeparatorsAndInnerDots) {
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    } cases[] = {
        {"/t/a.ibt", "/t/a.ibt", true},       {"/t//a.ibt", "/t/a.ibt", true},
        {"/t/./a.ibt", "/t/a.ibt", true},     {"/t/a.ibt/", "/t/a.ibt", true},
        {"/t/A.ibt", "/t/a.ibt", false},      {"/u/a.ibt", "/t/a.ibt", false},
        {"t/a.ibt", "/t/a.ibt", false},       {"./t/a.ibt", "t/a.ibt", false},
        {"/t/../t/a.ibt", "/t/a.ibt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_path_components(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(FileStampOf, RegularFilesOnly) {
    TempDir dir;
    write_file(dir / "f", 12);
    fs::create_directory(dir / "d");

    const auto stamp = file_stamp(dir / "f");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 12u);
    ASSERT_TRUE(stamp->modified);
    const auto expected_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(fs::last_write_time(dir / "f")).time_since_epoch());
#ifdef _WIN32
    // mingw-w64's last_write_time has whole seconds only.
    EXPECT_EQ(*stamp->modified / 1'000'000'000,
              static_cast<std::uint64_t>(expected_ns.count()) / 1'000'000'000);
#else
    EXPECT_EQ(*stamp->modified, static_cast<std::uint64_t>(expected_ns.count()));
#endif
    EXPECT_FALSE(file_stamp(dir / "d"));
    EXPECT_FALSE(file_stamp(dir / "nothing"));
}

TEST(FileStampOf, LinkIsFollowedAndBrokenLinkHasNone) {
    TempDir dir;
    write_file(dir / "f", 12);
    if (!test::make_symlink(dir / "f", dir / "link") ||
        !test::make_symlink(dir / "missing", dir / "broken"))
        GTEST_SKIP() << "no symbolic links here (Windows without the privilege, Wine)";
    const auto stamp = file_stamp(dir / "f");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(file_stamp(dir / "link"), stamp);
    EXPECT_FALSE(file_stamp(dir / "broken"));
}

TEST(FileStampOf, FifoHasNone) {
    TempDir dir;
    if (!test::make_fifo(dir / "fifo")) GTEST_SKIP() << "no FIFOs on this system";
    EXPECT_FALSE(file_stamp(dir / "fifo"));
}

TEST(FileStampOf, EqualityNeedsBothFields) {
    EXPECT_EQ((FileStamp{1, std::nullopt}), (FileStamp{1, std::nullopt}));
    EXPECT_NE((FileStamp{1, 5}), (FileStamp{1, std::nullopt}));
    EXPECT_NE((FileStamp{1, 5}), (FileStamp{2, 5}));
    EXPECT_NE((FileStamp{1, 5}), (FileStamp{1, 6}));
}

TEST(WatchLoop, OldFilesReportedOnceAtFirstScanInNameOrder) {
    TempDir dir;
    for (const char* name : {"b.ibt", "a.IBT", "c.txt", ".ibt", "a.ibt.part"}) {
        write_file(dir / name, 10);
        set_age(dir / name, 60s);
    }
    fs::create_directory(dir / "x.ibt");

    Loop loop(dir.path(), 5s);
    auto first = loop.next();
    auto second = loop.next();
    EXPECT_EQ(ready_path(first), dir / "a.IBT");
    EXPECT_EQ(ready_path(second), dir / "b.ibt");
    // Many scans later: nothing more.
    EXPECT_FALSE(loop.next(300ms));
}

TEST(WatchLoop, OldLinkToAFileIsReportedWithItsTargetsStampAndLinkToAFolderIsNot) {
    TempDir dir;
    TempDir elsewhere;
    fs::create_directory(dir / "x.ibt");
    write_file(elsewhere / "target", 33);
    set_age(elsewhere / "target", 60s);
    if (!test::make_symlink(elsewhere / "target", dir / "y.ibt") ||
        !test::make_symlink(dir / "x.ibt", dir / "z.ibt", true))
        GTEST_SKIP() << "no symbolic links here (Windows without the privilege, Wine)";

    Loop loop(dir.path(), 5s);
    auto first = loop.next();
    ASSERT_EQ(ready_path(first), dir / "y.ibt");
    EXPECT_EQ(std::get<WatchEvent::FileReady>(first->value).stamp, file_stamp(elsewhere / "target"));
    EXPECT_EQ(std::get<WatchEvent::FileReady>(first->value).stamp.size, 33u);
    EXPECT_FALSE(loop.next(300ms));
}

TEST(WatchLoop, ZeroLengthFileNeverReportedUntilItGrows) {
    TempDir dir;
    write_file(dir / "empty.ibt", 0);
    set_age(dir / "empty.ibt", 60s);
    Loop loop(dir.path(), 100ms);
    EXPECT_FALSE(loop.next(400ms));
    write_file(dir / "empty.ibt", 5);
    auto event = loop.next();
    ASSERT_EQ(ready_path(event), dir / "empty.ibt");
    EXPECT_EQ(std::get<WatchEvent::FileReady>(event->value).stamp.size, 5u);
}

TEST(WatchLoop, GrowingFileReportedOnlyStableTimeAfterLastWrite) {
    TempDir dir;
    // Well above the 0.3 s between writes, so a slow machine cannot make a
    // pause look stable.
    const auto stable_for = 2s;
    Loop loop(dir.path(), stable_for);
    std::chrono::steady_clock::time_point last_write;
    std::size_t size = 0;
    for (int i = 0; i < 5; ++i) {
        size += 100;
        write_file(dir / "growing.ibt", size);
        last_write = std::chrono::steady_clock::now();
        // Nothing while the file keeps changing.
        ASSERT_FALSE(loop.next(300ms)) << "write " << i;
    }
    auto event = loop.next();
    const auto reported_at = std::chrono::steady_clock::now();
    ASSERT_EQ(ready_path(event), dir / "growing.ibt");
    EXPECT_EQ(std::get<WatchEvent::FileReady>(event->value).stamp.size, size);
    // The write is seen by a scan that starts after it (a scan in progress
    // may have started a little before the write completed).
    EXPECT_GE(reported_at, last_write + stable_for - 50ms);
    EXPECT_FALSE(loop.next(300ms));
}

TEST(WatchLoop, ReportedOncePerDistinctStamp) {
    TempDir dir;
    const fs::path file = dir / "a.ibt";
    write_file(file, 10);
    const auto old_time = fs::file_time_type::clock::now() - 60s;
    fs::last_write_time(file, old_time);
    // Long enough that the stamp between a write and the restored time never
    // counts as stable.
    Loop loop(dir.path(), 1s);
    ASSERT_EQ(ready_path(loop.next()), file);

    // A new size with the same time: reported again with the new stamp.
    write_file(file, 20, 'y');
    fs::last_write_time(file, old_time);
    auto again = loop.next();
    ASSERT_EQ(ready_path(again), file);
    EXPECT_EQ(std::get<WatchEvent::FileReady>(again->value).stamp, file_stamp(file));

    // New content, same size and time: the same stamp, not reported.
    write_file(file, 20, 'z');
    fs::last_write_time(file, old_time);
    EXPECT_FALSE(loop.next(500ms));
}

TEST(WatchLoop, DeletedFileForgottenAndReportedAgainWhenBack) {
    TempDir dir;
    write_file(dir / "a.ibt", 10);
    set_age(dir / "a.ibt", 60s);
    Loop loop(dir.path(), 100ms);
    ASSERT_EQ(ready_path(loop.next()), dir / "a.ibt");
    fs::remove(dir / "a.ibt");
    // Another file reported means a scan has listed the folder without a.ibt.
    write_file(dir / "b.ibt", 10);
    set_age(dir / "b.ibt", 60s);
    ASSERT_EQ(ready_path(loop.next()), dir / "b.ibt");
    write_file(dir / "a.ibt", 10);
    set_age(dir / "a.ibt", 60s);
    EXPECT_EQ(ready_path(loop.next()), dir / "a.ibt");
}

TEST(WatchLoop, RecheckReportsSameStampOnlyForTheSamePath) {
    TempDir dir;
    TempDir other;
    const fs::path file = dir / "a.ibt";
    write_file(file, 10);
    set_age(file, 60s);
    Loop loop(dir.path(), 100ms);
    auto first = loop.next();
    ASSERT_EQ(ready_path(first), file);

    // Another folder with the same name, and a name the watcher does not know.
    loop.send(WatchInput{WatchInput::Recheck{other / "a.ibt"}});
    loop.send(WatchInput{WatchInput::Recheck{dir / "b.ibt"}});
    loop.send(WatchInput{WatchInput::Recheck{dir.path() / ""}});
    EXPECT_FALSE(loop.next(300ms));

    // The same path in another spelling.
    loop.send(WatchInput{WatchInput::Recheck{dir.path().string() + "//./a.ibt/."}});
    auto again = loop.next();
    ASSERT_EQ(ready_path(again), file);
    EXPECT_EQ(std::get<WatchEvent::FileReady>(again->value).stamp,
              std::get<WatchEvent::FileReady>(first->value).stamp);
    EXPECT_FALSE(loop.next(300ms));
}

// Deletes `folder` and all in it. On Windows a folder cannot be deleted
// while another handle has it open without sharing deletion, as the
// watcher's listing does for a moment: the deletion is tried again, as a
// user would, until it succeeds (or a hang shows).
void delete_folder(const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + test::k_hang_limit;
    std::error_code error;
    while (fs::remove_all(folder, error), error && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(error) << error.message();
}

// The messages a listing of `folder` can end with while the folder is being
// deleted or is gone: the system's text for a folder that is gone and, on
// Windows, the ones of a folder caught in the middle of its deletion.
std::vector<std::string> messages_of_a_folder_going(const fs::path& folder) {
    std::vector<std::string> messages;
    auto gone = list_folder(folder);
    EXPECT_FALSE(gone);
    if (!gone) {
        EXPECT_TRUE(gone.error().not_found()) << gone.error().message();
        messages.push_back(gone.error().message());
    }
#ifdef _WIN32
    const DWORD going[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_INVALID_NAME, ERROR_DELETE_PENDING};  // seam: the system's answers mid-deletion
    for (const DWORD code : going)
        messages.push_back(OsError{static_cast<int>(code)}.message());  // seam: as above
#endif
    return messages;
}

TEST(WatchLoop, DeletedFolderGivesOneErrorPerOutage) {
    TempDir parent;
    const fs::path dir = parent / "telemetry";
    fs::create_directory(dir);
    write_file(dir / "a.ibt", 10);
    set_age(dir / "a.ibt", 60s);
    Loop loop(dir, 100ms);
    ASSERT_EQ(ready_path(loop.next()), dir / "a.ibt");

    for (int outage = 0; outage < 2; ++outage) {
        delete_folder(dir);
        auto error = loop.next();
        ASSERT_TRUE(error);
        const auto* e = std::get_if<WatchEvent::Error>(&error->value);
        ASSERT_TRUE(e);
        // The system's own text of listing the folder, gone or going.
        const std::string shown = path_to_utf8(dir);
        const std::string en = "cannot read folder " + shown + ": ";
        const std::string pl = "nie można odczytać folderu " + shown + ": ";
        const std::vector<std::string> messages = messages_of_a_folder_going(dir);
        const auto said = [&](const std::string& text, const std::string& prefix) {
            return std::any_of(messages.begin(), messages.end(),
                               [&](const std::string& m) { return text == prefix + m; });
        };
        EXPECT_PRED2(said, e->text.en, en);
        EXPECT_PRED2(said, e->text.pl, pl);
        // Scan after failed scan: no second error.
        EXPECT_FALSE(loop.next(300ms));

        // Back with the same file: forgotten, so reported again.
        fs::create_directory(dir);
        write_file(dir / "a.ibt", 10);
        set_age(dir / "a.ibt", 60s);
        EXPECT_EQ(ready_path(loop.next()), dir / "a.ibt");
    }
}

TEST(WatchLoop, NotifierErrorBecomesErrorEventAndScanningGoesOn) {
    TempDir dir;
    Loop loop(dir.path(), 100ms);
    loop.send(WatchInput{WatchInput::NotifyError{"queue overflow"}});
    auto error = loop.next();
    ASSERT_TRUE(error);
    const auto* e = std::get_if<WatchEvent::Error>(&error->value);
    ASSERT_TRUE(e);
    const std::string shown = dir.path().string();
    EXPECT_EQ(e->text.en, "error while watching folder " + shown + ": queue overflow");
    EXPECT_EQ(e->text.pl, "błąd obserwowania folderu " + shown + ": queue overflow");

    // Notified names that are never listed change nothing; files still come.
    loop.send(WatchInput{WatchInput::Paths{{dir / "a.txt", "/elsewhere/b.ibt", "/"}}});
    write_file(dir / "a.ibt", 10);
    EXPECT_EQ(ready_path(loop.next()), dir / "a.ibt");
}

TEST(WatchLoop, FutureModificationTimeCountsAsChangedAtFirstScan) {
    TempDir dir;
    write_file(dir / "a.ibt", 10);
    fs::last_write_time(dir / "a.ibt", fs::file_time_type::clock::now() + 3600s);
    const auto start = std::chrono::steady_clock::now();
    Loop loop(dir.path(), 300ms);
    ASSERT_EQ(ready_path(loop.next()), dir / "a.ibt");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(WatchLoop, StopMessageStopFlagAndLostSendersEndTheLoop) {
    TempDir dir;
    write_file(dir / "a.ibt", 10);
    set_age(dir / "a.ibt", 60s);
    {
        // Stop flag set before the first pass: no scan at all.
        Loop loop(dir.path(), 0s, 20ms, true);
        EXPECT_TRUE(loop.ended_within(test::k_hang_limit));
    }
    {
        // Stop while waiting an hour for the next scan.
        Loop loop(dir.path(), 0s, 3600s);
        ASSERT_EQ(ready_path(loop.next()), dir / "a.ibt");
        loop.send(WatchInput{WatchInput::Stop{}});
        EXPECT_TRUE(loop.ended_within(test::k_hang_limit));
    }
    {
        // Every input sender gone.
        Loop loop(dir.path(), 0s, 3600s);
        ASSERT_EQ(ready_path(loop.next()), dir / "a.ibt");
        loop.input.reset();
        EXPECT_TRUE(loop.ended_within(test::k_hang_limit));
    }
}

TEST(WatchLoop, EndsWhenEventsCannotBeDelivered) {
    TempDir dir;
    Loop loop(dir.path(), 0s);
    loop.events = Receiver<WatchEvent>();
    write_file(dir / "a.ibt", 10);
    // The thread ends at its first failed send; joining must not hang.
    const auto start = std::chrono::steady_clock::now();
    loop.thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::k_hang_limit);
}

}  // namespace
}  // namespace qel
