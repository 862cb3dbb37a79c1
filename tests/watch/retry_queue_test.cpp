/*
 * Tests the retry queue through its free functions. schedule_retry returns the delay chosen for a
 * path's next attempt, or none. retry_attempts counts the failures recorded for a path.
 * take_due_paths, earliest_due and time_until_next_due answer against an instant the caller passes
 * in. Each test builds its own queue from a list of delays.
 */
#include "watch/retry_queue.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using namespace std::chrono_literals;

// The delay list gives 15 s, 60 s and 300 s for the first, second and third failure.
RetryQueue default_queue() { return RetryQueue{{15s, 60s, 300s}, {}}; }

const FileStamp k_stamp{100, 5};

TEST(RetryQueue, DelaysUsedUpStillCountAttempts) {
    RetryQueue q = default_queue();
    const MonoInstant t0{};
    const std::filesystem::path p = "/t/a.ibt";
    // The fourth and fifth failures run past the three delays, so no delay comes back.
    const std::optional<std::chrono::nanoseconds> expected[] = {15s, 60s, 300s, std::nullopt,
                                                                std::nullopt};
    for (std::uint64_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(schedule_retry(q, p, k_stamp, t0), expected[i]) << i;
        // The count still rises on failures that get no delay, reaching 5 here.
        EXPECT_EQ(retry_attempts(q, p), i + 1);
    }
    // With every delay used up, nothing waits in the queue, so there is no earliest due instant.
    EXPECT_FALSE(earliest_due(q));
}

TEST(RetryQueue, ChangedStampStartsAgain) {
    RetryQueue q = default_queue();
    const std::filesystem::path p = "/t/a.ibt";
    (void)schedule_retry(q, p, k_stamp, MonoInstant{});
    (void)schedule_retry(q, p, k_stamp, MonoInstant{});
    // A different stamp restarts the count at one, so the first delay of 15 s applies again.
    EXPECT_EQ(schedule_retry(q, p, FileStamp{101, 5}, MonoInstant{}), 15s);
    EXPECT_EQ(retry_attempts(q, p), 1u);
    // A stamp whose second part is empty also differs, and restarts at 15 s.
    EXPECT_EQ(schedule_retry(q, p, FileStamp{101, std::nullopt}, MonoInstant{}), 15s);
    remove_retry(q, p);
    EXPECT_EQ(retry_attempts(q, p), 0u);
}

TEST(RetryQueue, DueInstantBeyondClockSchedulesNothing) {
    // The single delay is the largest nanosecond count. Adding it to an instant one second before
    // the clock's maximum would overflow.
    RetryQueue q{{std::chrono::nanoseconds::max()}, {}};
    // On overflow, schedule_retry returns no delay and queues nothing.
    EXPECT_EQ(schedule_retry(q, "/a.ibt", k_stamp, MonoInstant::max() - 1s), std::nullopt);
    EXPECT_FALSE(time_until_next_due(q, MonoInstant{}));
}

TEST(RetryQueue, DuePathsComeOutOnceInPathOrder) {
    RetryQueue q{{0s, 10s}, {}};
    // Starts one hour past the clock's zero instant.
    const MonoInstant t0 = MonoInstant{} + 1h;
    (void)schedule_retry(q, "/t/b.ibt", k_stamp, t0);
    (void)schedule_retry(q, "/t/a.ibt", k_stamp, t0);
    (void)schedule_retry(q, "/t/c.ibt", k_stamp, t0);
    (void)schedule_retry(q, "/t/c.ibt", k_stamp, t0);  // second failure: 10 s
    // a.ibt and b.ibt got the 0 s first delay, so something is due at once.
    EXPECT_EQ(time_until_next_due(q, t0), 0s);
    // Due paths come out sorted by path, not in the order they were scheduled. c.ibt is on its
    // second delay of 10 s and is not yet due.
    EXPECT_EQ(take_due_paths(q, t0), (std::vector<std::filesystem::path>{"/t/a.ibt", "/t/b.ibt"}));
    // Paths already handed out are not returned a second time.
    EXPECT_TRUE(take_due_paths(q, t0).empty());
    // At t0 + 4 s, c.ibt is 10 − 4 = 6 s away.
    EXPECT_EQ(time_until_next_due(q, t0 + 4s), 6s);
    EXPECT_EQ(take_due_paths(q, t0 + 10s), (std::vector<std::filesystem::path>{"/t/c.ibt"}));
    EXPECT_EQ(retry_attempts(q, "/t/c.ibt"), 2u);  // handing out keeps the entry
}

}  // namespace
}  // namespace qel
