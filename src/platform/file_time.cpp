#include "platform/file_time.h"

#include <limits>

namespace qel {

namespace {

constexpr std::int64_t k_ns_per_s = 1'000'000'000;
constexpr std::int64_t k_int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k_int64_max = std::numeric_limits<std::int64_t>::max();

// A time as whole seconds and 0 <= nanoseconds < 1e9. Seconds beyond the
// int64 range (only a carry from nanoseconds can get there) stay at its end,
// far outside either result range.
struct Time {
    std::int64_t seconds;
    std::int64_t nanoseconds;
};

Time normalised(std::int64_t seconds, std::int64_t nanoseconds) {
    std::int64_t carry = nanoseconds / k_ns_per_s;
    nanoseconds %= k_ns_per_s;
    if (nanoseconds < 0) {
        nanoseconds += k_ns_per_s;
        carry -= 1;
    }
    std::int64_t sum = 0;
    if (__builtin_add_overflow(seconds, carry, &sum)) sum = carry < 0 ? k_int64_min : k_int64_max;
    return {sum, nanoseconds};
}

std::int64_t signed_ns(Time time) {
    // Before 1970 the nanoseconds count down from the next second, so that
    // the product leaves the int64 range only when the time itself does
    // (-9223372037 s + 145224192 ns is the range's first value).
    std::int64_t seconds = time.seconds;
    std::int64_t nanoseconds = time.nanoseconds;
    if (seconds < 0 && nanoseconds > 0) {
        seconds += 1;
        nanoseconds -= k_ns_per_s;
    }
    std::int64_t scaled = 0;
    std::int64_t sum = 0;
    if (__builtin_mul_overflow(seconds, k_ns_per_s, &scaled) ||
        __builtin_add_overflow(scaled, nanoseconds, &sum))
        return seconds < 0 ? k_int64_min : k_int64_max;
    return sum;
}

std::uint64_t unsigned_ns(Time time) {
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
    if (time.seconds < 0) return 0;
    std::uint64_t scaled = 0;
    std::uint64_t sum = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(time.seconds),
                               static_cast<std::uint64_t>(k_ns_per_s), &scaled) ||
        __builtin_add_overflow(scaled, static_cast<std::uint64_t>(time.nanoseconds), &sum))
        return k_max;
    return sum;
}

// 100 ns units since 1601 as seconds and nanoseconds since 1970; the seconds
// of every u64 count fit an int64.
Time from_file_time(std::uint64_t units) {
    constexpr std::uint64_t k_units_per_s = 10'000'000;
    constexpr std::int64_t k_seconds_1601_to_1970 = 11'644'473'600;
    return {static_cast<std::int64_t>(units / k_units_per_s) - k_seconds_1601_to_1970,
            static_cast<std::int64_t>(units % k_units_per_s) * 100};
}

}  // namespace

std::int64_t signed_unix_ns_from_time(std::int64_t seconds, std::int64_t nanoseconds) {
    return signed_ns(normalised(seconds, nanoseconds));
}

std::uint64_t unix_ns_from_time(std::int64_t seconds, std::int64_t nanoseconds) {
    return unsigned_ns(normalised(seconds, nanoseconds));
}

std::int64_t signed_unix_ns_from_file_time(std::uint64_t units) {
    return signed_ns(from_file_time(units));
}

std::uint64_t unix_ns_from_file_time(std::uint64_t units) {
    return unsigned_ns(from_file_time(units));
}

}  // namespace qel
