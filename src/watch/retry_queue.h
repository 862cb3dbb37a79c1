// RetryQueue: the files whose import by the watch command failed, how often
// each failed since its stamp last changed, and when its next attempt is due.
//
// A failed import schedules the next attempt after the next delay of the
// list (by default 15, 60 and 300 s); once the delays are used up nothing is
// scheduled, but the attempts keep counting. A failure with a different
// stamp (the file changed) starts again at the first delay. The watch loop
// takes the due paths, which leaves their entries without a due instant
// until the next failure; an import that ends without error removes the
// entry. Instants are on the monotonic clock; an instant that cannot be
// represented counts as no further attempt. Paths are ordered component by
// component, which is the order due paths come out in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "watch/file_stamp.h"

namespace qel {

using MonoInstant = std::chrono::steady_clock::time_point;

struct RetryEntry {
    FileStamp stamp;                 // the stamp reported at the last failed attempt
    std::optional<MonoInstant> due;  // the next attempt; none when none is scheduled
    std::uint64_t attempts = 0;      // failed attempts since the stamp last changed
};

struct RetryQueue {
    std::vector<std::chrono::nanoseconds> delays;  // never empty
    std::map<std::filesystem::path, RetryEntry> entries;
};

// The sum, or none when it lies beyond the clock's range.
std::optional<MonoInstant> instant_after(MonoInstant now, std::chrono::nanoseconds delay);

// Records a failed import of `path` with `stamp` at `now`; the delay until
// the next attempt, or none when no attempt is scheduled.
std::optional<std::chrono::nanoseconds> schedule_retry(RetryQueue& queue,
                                                       const std::filesystem::path& path,
                                                       const FileStamp& stamp, MonoInstant now);

// Failed attempts of the path; 0 without an entry.
std::uint64_t retry_attempts(const RetryQueue& queue, const std::filesystem::path& path);

// The earliest due instant over all entries.
std::optional<MonoInstant> earliest_due(const RetryQueue& queue);

// Time from `now` to the earliest due instant, 0 when it has passed.
std::optional<std::chrono::nanoseconds> time_until_next_due(const RetryQueue& queue,
                                                            MonoInstant now);

// The paths due at `now`, in path order; their due instants are cleared.
std::vector<std::filesystem::path> take_due_paths(RetryQueue& queue, MonoInstant now);

// Forgets the path (nothing when it has no entry).
void remove_retry(RetryQueue& queue, const std::filesystem::path& path);

}  // namespace qel
