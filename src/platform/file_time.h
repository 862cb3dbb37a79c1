// File times as nanoseconds since 1970-01-01 UTC: the one conversion that
// every file time, and the wall clock, goes through.
//
// The system gives a time as seconds and nanoseconds since 1970 (POSIX) or
// as 100 ns units since 1601-01-01 (a Windows FILETIME). Both can name times
// that a 64-bit count of nanoseconds cannot hold: a signed one reaches from
// 1677-09-21 to 2262-04-11, while ext4 keeps times up to 2446 and NTFS up to
// 30828. No conversion here overflows: a time beyond the result's range
// gives the nearest end of it. Two ranges serve:
// - signed: the whole int64 range (file versions, the wall clock);
// - unsigned: 0 to 2^64-1, every time before 1970 giving 0 (the
//   modification times of folder listings and file metadata).
//
// Pure and compiled on every system, so that the clamping is tested on all.
#pragma once

#include <cstdint>

namespace qel {

// Seconds and nanoseconds (any values: nanoseconds outside 0..1e9 carry into
// the seconds) as signed nanoseconds since 1970, clamped to the int64 range.
std::int64_t signed_unix_ns_from_time(std::int64_t seconds, std::int64_t nanoseconds);

// The same as unsigned nanoseconds: 0 before 1970, 2^64-1 beyond 2554.
std::uint64_t unix_ns_from_time(std::int64_t seconds, std::int64_t nanoseconds);

// A Windows file time (100 ns units since 1601-01-01 UTC) as signed
// nanoseconds since 1970, clamped to the int64 range.
std::int64_t signed_unix_ns_from_file_time(std::uint64_t units);

// A Windows file time as unsigned nanoseconds since 1970, clamped as above.
std::uint64_t unix_ns_from_file_time(std::uint64_t units);

}  // namespace qel
