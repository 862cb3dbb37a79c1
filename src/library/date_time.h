// Dates and file-name time stamps, by plain arithmetic on the proleptic
// Gregorian calendar; no time-zone database. Local time is UTC plus an
// explicit offset in seconds.
//
// A recording states its start in unix seconds; its file name ends with the
// local wall-clock time of the same moment ("..._2024-03-09_14-05-59.ibt").
// `file_name_timestamp` reads that wall-clock time as if it were UTC, so the
// difference to the unix start is the local offset (the caller's business).
//
// Every function is pure and never fails; none is returned where stated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// "YYYY-MM-DD hh:mm:ss" of seconds + offset (the sum saturates at the i64
// range). The year is zero-padded to four characters, a minus sign counting
// in the width ("-001"); longer years are written whole.
std::string format_date_time(std::int64_t seconds, std::int64_t offset);

// With an offset: format_date_time(seconds, offset). Without one: the UTC
// time followed by " UTC".
std::string format_date_time_or_utc(std::int64_t seconds, std::optional<std::int64_t> offset);

// Days since 1970-01-01 of a civil date; month 1 to 12, the day is not
// compared with the month's length (31 February is 3 March in a common
// year). Results beyond the i64 range saturate.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// The wall-clock time "YYYY-MM-DD_HH-MM-SS" that ends the stem of a file
// name (the name up to its last full stop), read as UTC seconds. None when
// the stem holds a non-ASCII byte, is shorter than 19 bytes, or its last 19
// characters are not such a time with fields in range (day 1 to 31 for
// every month).
std::optional<std::int64_t> file_name_timestamp(std::string_view file_name);

// The value of the first n characters of `text` when all are ASCII digits
// (no sign, no blank); none otherwise, also when the text is shorter.
std::optional<std::int64_t> parse_fixed_digits(std::string_view text, std::size_t n);

}  // namespace qel
