// Time texts shared by every table and report: a lap time as minutes,
// seconds and milliseconds, a signed time difference with millisecond
// resolution, and unix seconds as a UTC calendar date and time.
//
// All three are pure and never fail; a NaN or infinite input prints as the em
// dash "—". Rounding is to the nearest millisecond with halves away from
// zero. Lap times keep minutes unfolded (an hour prints as 60:00.000) and
// carry a minus sign only when the value is negative and does not round to
// 0 ms. Dates use the proleptic Gregorian calendar, computed from the day
// number (no C library time functions, so any i64 input is valid).
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// The em dash printed for a non-finite time.
inline constexpr const char* k_no_time_text = "\u2014";

// "-M:SS.mmm" (sign only for negative values that round to at least 1 ms).
std::string format_lap_time(double seconds);

// "+S.sss" for zero and positive values, "-S.sss" for negative ones.
std::string format_delta(double seconds);

// "YYYY-MM-DD hh:mm:ss UTC"; the year is zero-padded to four characters.
std::string format_utc_time(std::int64_t unix_seconds);

}  // namespace qel
