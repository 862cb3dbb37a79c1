/*
 * Tests how watch options turn seconds into a SecsDuration of whole seconds and nanoseconds.
 * duration_from_secs_arg rounds to the nearest nanosecond and names the option in every error.
 * parse_retry_secs splits a comma list and checks each item in the same way. watch_options fills
 * in defaults and reports only the first bad field.
 */
#include "cli/watch_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

constexpr double k_inf = std::numeric_limits<double>::infinity();

// 0.0000000004 s is 0.4 ns and rounds to 0. 1/1024 s is exactly 976562.5 ns, a tie that rounds to
// the even 976562, and 3/1024 gives 2929688. 0.9999999999 s is 999999999.9 ns, which rounds to a
// full second and carries into {1, 0}.
TEST(WatchOptions, SecondsRoundToNearestNanosecondTiesToEven) {
    const struct {
        double secs;
        SecsDuration expected;
    } cases[] = {
        {0.0, {0, 0}},
        {-0.0, {0, 0}},
        {0.0000000004, {0, 0}},
        {0.5, {0, 500000000}},
        {1.0 / 1024, {0, 976562}},   // exactly 976562.5 ns: ties to even
        {3.0 / 1024, {0, 2929688}},  // exactly 2929687.5 ns
        {0.9999999999, {1, 0}},      // rounds up into the next second
        {1.8446744073709550e19, {18446744073709549568u, 0}},
    };
    for (const auto& c : cases) {
        auto d = duration_from_secs_arg(c.secs, "--stable-secs");
        ASSERT_TRUE(d.ok()) << c.secs;
        EXPECT_EQ(*d, c.expected) << c.secs;
    }
}

// Negative, NaN and infinite values get the non-negative message. Values of 2^64 seconds or more
// are "too much", with the number printed in shortest form: 1e20, and 2^64 as
// 1.8446744073709552e19.
TEST(WatchOptions, BadSecondsNameTheOption) {
    const struct {
        double secs;
        const char* text;
    } cases[] = {
        {-1, "--exit-after must be a non-negative number of seconds, got -1"},
        {-0.25, "--exit-after must be a non-negative number of seconds, got -0.25"},
        {std::nan(""), "--exit-after must be a non-negative number of seconds, got NaN"},
        {k_inf, "--exit-after must be a non-negative number of seconds, got inf"},
        {-k_inf, "--exit-after must be a non-negative number of seconds, got -inf"},
        {1e20, "--exit-after: 1e20 s is too much"},
        {18446744073709551616.0, "--exit-after: 1.8446744073709552e19 s is too much"},
    };
    for (const auto& c : cases) {
        auto d = duration_from_secs_arg(c.secs, "--exit-after");
        ASSERT_FALSE(d.ok()) << c.text;
        EXPECT_EQ(d.error().chain_text(), c.text);
    }
}

// Items are trimmed and may be written as ".4", "5.", "1e1" or "+3". 1e-400 underflows to 0
// seconds. Empty items, hex, "nan(1)" and a bare "." or "1e" are not numbers. NaN, -Infinity and
// an overflowing 1e400 parse but then fail the range check with the same message as
// duration_from_secs_arg.
TEST(WatchOptions, RetryListItems) {
    const struct {
        const char* text;
        std::vector<SecsDuration> delays;
        const char* error;
    } cases[] = {
        {" 10 , 20 ", {{10, 0}, {20, 0}}, nullptr},
        {"0.2,.4,5.,1e1,+3", {{0, 200000000}, {0, 400000000}, {5, 0}, {10, 0}, {3, 0}}, nullptr},
        {"1e-400", {{0, 0}}, nullptr},
        {"15,", {}, "--retry-secs: \"\" is not a number of seconds"},
        {"", {}, "--retry-secs: \"\" is not a number of seconds"},
        {"1,x y ,2", {}, "--retry-secs: \"x y\" is not a number of seconds"},
        {".", {}, "--retry-secs: \".\" is not a number of seconds"},
        {"1e", {}, "--retry-secs: \"1e\" is not a number of seconds"},
        {"0x10", {}, "--retry-secs: \"0x10\" is not a number of seconds"},
        {"nan(1)", {}, "--retry-secs: \"nan(1)\" is not a number of seconds"},
        {"NaN", {}, "--retry-secs must be a non-negative number of seconds, got NaN"},
        {"-Infinity", {}, "--retry-secs must be a non-negative number of seconds, got -inf"},
        {"1e400", {}, "--retry-secs must be a non-negative number of seconds, got inf"},
        {"15,-1", {}, "--retry-secs must be a non-negative number of seconds, got -1"},
    };
    for (const auto& c : cases) {
        auto delays = parse_retry_secs(c.text);
        if (c.error) {
            ASSERT_FALSE(delays.ok()) << c.text;
            EXPECT_EQ(delays.error().chain_text(), c.error) << c.text;
        } else {
            ASSERT_TRUE(delays.ok()) << c.text << ": " << delays.error().chain_text();
            EXPECT_EQ(*delays, c.delays) << c.text;
        }
    }
}

// Defaults: 5 s to settle, no exit limit, and retries after 15, 60 and 300 s.
TEST(WatchOptions, DefaultsAndFirstErrorWins) {
    WatchArgs args;
    auto options = watch_options(args);
    ASSERT_TRUE(options.ok());
    EXPECT_EQ(options->stable_for, (SecsDuration{5, 0}));
    EXPECT_FALSE(options->exit_after);
    EXPECT_EQ(options->delays, (std::vector<SecsDuration>{{15, 0}, {60, 0}, {300, 0}}));

    args.stable_secs = -1;
    args.exit_after = 1e20;
    // Both fields are bad, but only the --stable-secs error is reported, so that field is checked
    // first.
    auto bad = watch_options(args);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().chain_text(),
              "--stable-secs must be a non-negative number of seconds, got -1");
}

}  // namespace
}  // namespace qel
