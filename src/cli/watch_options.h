// The option values of `qel watch`, checked before anything else is touched:
// the stable time, the exit-after time and the retry delays, each a
// non-negative number of seconds below 2^64, held exactly as whole seconds
// and nanoseconds (the seconds rounded to the nearest nanosecond, ties to
// even). The first bad value ends the command with its message, in the
// process language.
//
// --retry-secs is split at every "," (empty items kept, so "15," fails on its
// empty second item); each item is trimmed of white space and read as a
// decimal number: an optional sign, then inf, infinity or nan in any case, or
// digits with at most one point (digits on at least one side) and an
// optional exponent. Without the option the delays are 15, 60 and 300 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

struct SecsDuration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    bool operator==(const SecsDuration&) const = default;
    // Whole seconds plus nanoseconds divided by 1e9.
    double as_secs_f64() const;
    // As nanoseconds; the largest count when it does not fit.
    std::chrono::nanoseconds saturated() const;
};

struct WatchOptions {
    SecsDuration stable_for;
    std::optional<SecsDuration> exit_after;
    std::vector<SecsDuration> delays;  // never empty
};

// A number of seconds as a duration, or the error naming the option.
Result<SecsDuration, Error> duration_from_secs_arg(double secs, std::string_view option);

// One --retry-secs item (already trimmed) as a number; none when it is not
// one.
std::optional<double> parse_retry_number(std::string_view item);

// The delays of a --retry-secs text, in order.
Result<std::vector<SecsDuration>, Error> parse_retry_secs(std::string_view text);

// All option values of the command, or the first error.
Result<WatchOptions, Error> watch_options(const WatchArgs& args);

}  // namespace qel
