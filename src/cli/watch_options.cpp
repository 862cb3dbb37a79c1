/*
 * Turns the watch option values into exact whole-second and nanosecond durations.
 * duration_from_secs_arg checks each number and splits it into whole seconds and a fraction, which
 * fraction_nanos rounds. parse_retry_secs cuts the --retry-secs text into items, reads each one
 * with parse_retry_number, then converts it the same way. watch_options applies these in order:
 * stable time, exit-after, delays. It returns the first error.
 */
#include "cli/watch_options.h"

#include <cmath>
#include <limits>
#include <string>

#include "cli/language.h"
#include "model/number_text.h"
#include "model/text.h"

namespace qel {

namespace {

// 2^64 is exactly representable as a double. Rejecting values at or above it keeps the cast to
// uint64 defined.
constexpr double k_two_pow_64 = 18446744073709551616.0;

// Only `a` is lowered, and only ASCII A to Z, so `b` must already be lower-case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// The nanoseconds of a fraction in [0, 1), rounded from its exact binary
// value to the nearest nanosecond, ties to even.
std::uint64_t fraction_nanos(double frac) {
    if (frac == 0) return 0;
    int exp = 0;
    const double mant = std::frexp(frac, &exp);  // frac = mant * 2^exp, mant in [0.5, 1)
    // The mantissa holds at most 53 significant bits, so m is an exact integer below 2^53.
    // Example: frac 0.5 gives mant 0.5, exp 0, m 2^52 and shift 53, so the result is exactly
    // 500000000.
    const auto m = static_cast<unsigned __int128>(std::ldexp(mant, 53));
    const int shift = 53 - exp;  // frac = m / 2^shift, shift >= 54
    // Since m * 1e9 stays below 2^83, any shift of 120 or more leaves the product below half of
    // 2^shift, so the result rounds to 0. The check also keeps the shifts inside 128 bits.
    if (shift >= 120) return 0;  // far below half a nanosecond
    const unsigned __int128 product = m * 1000000000u;
    const unsigned __int128 q = product >> shift;
    const unsigned __int128 rest = product - (q << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    std::uint64_t n = static_cast<std::uint64_t>(q);
    // The remainder is compared with half a nanosecond: above half rounds up, and an exact half
    // rounds up only when n is odd.
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    return n;
}

}  // namespace

double SecsDuration::as_secs_f64() const {
    return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
}

std::chrono::nanoseconds SecsDuration::saturated() const {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Seconds above max / 1e9 (9223372036) would overflow the multiplication below, so they
    // saturate first.
    if (secs > static_cast<std::uint64_t>(max / 1000000000)) return std::chrono::nanoseconds::max();
    const auto whole = static_cast<std::int64_t>(secs) * 1000000000;
    if (whole > max - nanos) return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(whole + nanos);
}

Result<SecsDuration, Error> duration_from_secs_arg(double secs, std::string_view option) {
    // NaN, infinities and negative values, including -0.5, are rejected with a message that names
    // the option.
    if (std::isnan(secs) || std::isinf(secs) || secs < 0) {
        return Err{Error(non_negative_seconds_text(option, secs))};
    }
    if (secs >= k_two_pow_64) return Err{Error(seconds_too_large_text(option, secs))};
    const double whole = std::floor(secs);
    SecsDuration d{static_cast<std::uint64_t>(whole), 0};
    const std::uint64_t nanos = fraction_nanos(secs - whole);
    // A fraction just below 1 can round to a full 1e9 nanoseconds; this carries it into the
    // seconds and leaves nanos at 0.
    if (nanos >= 1000000000u) {
        ++d.secs;
    } else {
        d.nanos = static_cast<std::uint32_t>(nanos);
    }
    return d;
}

std::optional<double> parse_retry_number(std::string_view item) {
    std::string_view body = item;
    // The sign is recorded before it is stripped, so "-inf" yields negative infinity.
    // duration_from_secs_arg later rejects it with the option's message rather than a not-a-number
    // message.
    const bool negative = !body.empty() && body[0] == '-';
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    // The words strtod takes for the special values, in any case.
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan"))
        return negative ? -std::numeric_limits<double>::quiet_NaN()
                        : std::numeric_limits<double>::quiet_NaN();
    // The original item, with its sign, goes to parse_decimal; only the special words are handled
    // here.
    return parse_decimal(item);
}

Result<std::vector<SecsDuration>, Error> parse_retry_secs(std::string_view text) {
    std::vector<SecsDuration> delays;
    std::size_t start = 0;
    while (true) {
        // When there is no further comma, the item runs to the end of the text. So a trailing
        // comma leaves an empty last item, which fails to parse.
        const std::size_t comma = text.find(',', start);
        const std::string_view raw = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const std::string_view item = trim_white_space(raw);
        const std::optional<double> number = parse_retry_number(item);
        if (!number) return Err{Error(retry_secs_not_number_text(item))};
        auto delay = duration_from_secs_arg(*number, "--retry-secs");
        if (!delay) return Err{std::move(delay).error()};
        delays.push_back(*delay);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return delays;
}

Result<WatchOptions, Error> watch_options(const WatchArgs& args) {
    WatchOptions options;
    auto stable = duration_from_secs_arg(args.stable_secs, "--stable-secs");
    if (!stable) return Err{std::move(stable).error()};
    options.stable_for = *stable;
    if (args.exit_after) {
        auto exit_after = duration_from_secs_arg(*args.exit_after, "--exit-after");
        if (!exit_after) return Err{std::move(exit_after).error()};
        options.exit_after = *exit_after;
    }
    if (args.retry_secs) {
        auto delays = parse_retry_secs(*args.retry_secs);
        if (!delays) return Err{std::move(delays).error()};
        options.delays = std::move(*delays);
    } else {
        // These defaults apply only when --retry-secs is absent; an empty option text fails
        // instead.
        options.delays = {{15, 0}, {60, 0}, {300, 0}};
    }
    return options;
}

}  // namespace qel
