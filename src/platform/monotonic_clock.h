// Time for waits and ages: the monotonic clock (immune to clock changes) for
// measuring how long the program has waited, the precise wall clock for
// comparing with file modification times, and sleeping.
//
// Windows form: QueryPerformanceCounter, GetSystemTimePreciseAsFileTime (100 ns
// units since 1601) and Sleep in whole milliseconds, rounded up.
#pragma once

#include <chrono>
#include <cstdint>

namespace qel {

// Nanoseconds on the monotonic clock since an arbitrary fixed point.
std::int64_t monotonic_now_ns();

// Nanoseconds since 1970-01-01 00:00 UTC on the system clock.
std::int64_t wall_clock_now_ns();

void sleep_for(std::chrono::nanoseconds duration);

}  // namespace qel
