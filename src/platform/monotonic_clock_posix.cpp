/*
 * Reads the monotonic and real-time clocks through clock_gettime and turns seconds plus
 * nanoseconds into one signed nanosecond count. Sleeps with nanosleep.
 */
#include "platform/monotonic_clock.h"

#include <time.h>

#include <cerrno>

#include "platform/file_time.h"

namespace qel {

namespace {

std::int64_t read_clock(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return signed_unix_ns_from_time(ts.tv_sec, ts.tv_nsec);
}

}  // namespace

std::int64_t monotonic_now_ns() { return read_clock(CLOCK_MONOTONIC); }

std::int64_t wall_clock_now_ns() { return read_clock(CLOCK_REALTIME); }

void sleep_for(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0) return;
    // Example: 1.5 s splits into 1 s and 500000000 ns. nanosleep writes the unslept rest back into
    // `left`, and the next round of the loop sleeps that rest.
    timespec left{static_cast<time_t>(duration.count() / 1'000'000'000),
                  static_cast<long>(duration.count() % 1'000'000'000)};
    // A signal cuts the sleep short; sleep the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace qel
