/*
 * Tracks failed imports per path and when to retry them. schedule_retry picks a delay from the
 * count of earlier failures and turns it into an instant through instant_after. earliest_due and
 * time_until_next_due tell the loop how long to wait, take_due_paths hands over the due paths, and
 * remove_retry forgets one.
 */
#include "watch/retry_queue.h"

namespace qel {

std::optional<MonoInstant> instant_after(MonoInstant now, std::chrono::nanoseconds delay) {
    using Dur = MonoInstant::duration;
    if (delay < std::chrono::nanoseconds::zero()) return std::nullopt;
    // The headroom up to the clock's maximum is measured before adding, so the addition below
    // stays in range; a delay larger than the room gives none.
    const auto room = MonoInstant::max() - now;
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) < delay) return std::nullopt;
    return now + std::chrono::duration_cast<Dur>(delay);
}

std::optional<std::chrono::nanoseconds> schedule_retry(RetryQueue& queue,
                                                       const std::filesystem::path& path,
                                                       const FileStamp& stamp, MonoInstant now) {
    // An existing entry is left as it is; a new one starts with this stamp and zero attempts, so
    // the stamp check below does nothing for it.
    auto [it, inserted] = queue.entries.try_emplace(path, RetryEntry{stamp, std::nullopt, 0});
    RetryEntry& entry = it->second;
    // A changed file starts again at the first delay.
    if (entry.stamp != stamp) {
        entry.stamp = stamp;
        entry.attempts = 0;
    }
    // i is the count before this failure. With delays of 15, 60 and 300 s, the first three
    // failures get 15, 60 and 300 s, and the fourth has i = 3 and gets none, though attempts still
    // becomes 4.
    const std::uint64_t i = entry.attempts++;
    // Cleared first so that every early return leaves no stale due instant behind.
    entry.due.reset();
    if (i >= queue.delays.size()) return std::nullopt;
    const auto delay = queue.delays[static_cast<std::size_t>(i)];
    entry.due = instant_after(now, delay);
    if (!entry.due) return std::nullopt;
    return delay;
}

std::uint64_t retry_attempts(const RetryQueue& queue, const std::filesystem::path& path) {
    const auto it = queue.entries.find(path);
    return it == queue.entries.end() ? 0 : it->second.attempts;
}

std::optional<MonoInstant> earliest_due(const RetryQueue& queue) {
    std::optional<MonoInstant> best;
    for (const auto& [path, entry] : queue.entries) {
        // Strict < keeps the first of equal instants in path order; entries without a due instant
        // are passed over.
        if (entry.due && (!best || *entry.due < *best)) best = entry.due;
    }
    return best;
}

std::optional<std::chrono::nanoseconds> time_until_next_due(const RetryQueue& queue,
                                                            MonoInstant now) {
    const auto due = earliest_due(queue);
    if (!due) return std::nullopt;
    if (*due <= now) return std::chrono::nanoseconds::zero();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(*due - now);
}

std::vector<std::filesystem::path> take_due_paths(RetryQueue& queue, MonoInstant now) {
    std::vector<std::filesystem::path> due;
    for (auto& [path, entry] : queue.entries) {
        // An instant equal to now counts as due; the entry stays, with its attempt count, for the
        // next failure.
        if (entry.due && *entry.due <= now) {
            entry.due.reset();
            due.push_back(path);
        }
    }
    return due;
}

void remove_retry(RetryQueue& queue, const std::filesystem::path& path) {
    queue.entries.erase(path);
}

}  // namespace qel
