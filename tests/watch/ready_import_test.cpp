/*
 * Drives ready_import_event and import_ready_file on a fresh WatchSession and checks how import
 * outcomes change the session. Failures climb a retry schedule and success clears it. Parked files
 * pin the first settings stamp. A closed output on the first call leaves no retry behind.
 */
#include "watch/ready_import.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using namespace std::chrono_literals;

WatchSession session_at(const std::filesystem::path& root) {
    // Retry delays of 15, 60 and 300 s with nothing queued, a settings file under the root, no
    // settings stamp yet, a settings check due now, zero imports and nothing waiting.
    WatchSession s{LibraryStore(root),
                   RetryQueue{{15s, 60s, 300s}, {}},
                   root / "settings.json",
                   std::nullopt,
                   std::chrono::steady_clock::now(),
                   0,
                   {},
                   true};
    return s;
}

ImportResult result_of(ImportStatus status, const std::filesystem::path& file) {
    ImportResult r;
    r.file = file;
    r.status = status;
    return r;
}

const FileStamp k_stamp{10, 1};

TEST(ReadyImport, FailuresScheduleRetriesAndSuccessForgetsThem) {
    WatchSession s = session_at("/lib");
    const std::filesystem::path p = "/t/a.ibt";
    const LibraryError error{LibraryError::NotAFile{p}};
    // Three failures take the three delays in order; the fourth has no delay left, so no retry is
    // offered.
    const std::optional<double> expected[] = {15.0, 60.0, 300.0, std::nullopt};
    for (std::uint64_t i = 0; i < std::size(expected); ++i) {
        auto event = ready_import_event(s, p, k_stamp, std::nullopt, Err{error});
        const auto& e = std::get<watch_event::ImportError>(event);
        EXPECT_EQ(e.attempt, i + 1);
        EXPECT_EQ(e.retry_in_secs, expected[i]);
        EXPECT_EQ(e.error, "/t/a.ibt is not a file");
    }
    auto ok = ready_import_event(s, p, k_stamp, std::nullopt,
                                 result_of(ImportStatus::Unchanged, "/abs/t/a.ibt"));
    EXPECT_EQ(std::get<watch_event::Imported>(ok).path, "/abs/t/a.ibt");
    // An Unchanged result also clears the attempts, so the next failure starts again at attempt 1.
    EXPECT_EQ(s.imported_files, 1u);  // unchanged counts
    EXPECT_EQ(retry_attempts(s.retry, p), 0u);
    auto again = ready_import_event(s, p, k_stamp, std::nullopt, Err{error});
    EXPECT_EQ(std::get<watch_event::ImportError>(again).attempt, 1u);
}

TEST(ReadyImport, FirstParkedFileFixesSettingsStamp) {
    WatchSession s = session_at("/lib");
    const auto before = s.next_settings_check;
    const FileStamp first_settings{5, 7}, later_settings{6, 8};
    auto ev = ready_import_event(s, "/t/a.ibt", k_stamp, first_settings,
                                 result_of(ImportStatus::Excluded, "/t/a.ibt"));
    EXPECT_EQ(std::get<watch_event::Excluded>(ev).path, "/t/a.ibt");
    const auto check = s.next_settings_check;
    EXPECT_GT(check, before);
    ImportResult skipped = result_of(ImportStatus::Skipped, "/t/b.ibt");
    skipped.warning = Bilingual{"unreadable", "nieczytelna"};
    ev = ready_import_event(s, "/t/b.ibt", k_stamp, later_settings, std::move(skipped));
    EXPECT_EQ(std::get<watch_event::Skipped>(ev).warning, "unreadable");
    (void)ready_import_event(s, "/t/a.ibt", k_stamp, later_settings,
                             result_of(ImportStatus::Excluded, "/t/a.ibt"));
    EXPECT_EQ(s.settings_stamp, first_settings);
    EXPECT_EQ(s.next_settings_check, check);
    EXPECT_EQ(s.waiting_for_settings.size(), 2u);
    EXPECT_EQ(s.imported_files, 0u);
}

TEST(ReadyImport, ClosedOutputAtReadyLeavesFileAlone) {
    WatchSession s = session_at("/nonexistent/lib");
    int calls = 0;
    // The callback answers false on its only call, so the result is Ok(false) and no retry is
    // queued.
    auto result = import_ready_file(s, "/t/a.ibt", k_stamp, [&](const WatchOutputEvent&) {
        ++calls;
        return Result<bool, Error>(false);
    });
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(*result);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(s.retry.entries.empty());
}

}  // namespace
}  // namespace qel
