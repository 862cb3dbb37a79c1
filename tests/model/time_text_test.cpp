#include "model/time_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

const double k_nan = std::numeric_limits<double>::quiet_NaN();
const double k_inf = std::numeric_limits<double>::infinity();

TEST(TimeText, LapTime) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {83.4567, "1:23.457"},
        {59.9996, "1:00.000"},  // rounding carries into the minutes
        {0.0, "0:00.000"},
        {-0.0004, "0:00.000"},   // rounds to 0 ms: no sign
        {-0.0005, "-0:00.001"},  // halves away from zero
        {0.0625, "0:00.063"},
        {-65.25, "-1:05.250"},
        {3600.0, "60:00.000"},              // minutes are not folded into hours
        {1e300, "153722867280912:55.807"},  // saturates at the largest i64 of ms
        {k_nan, "\u2014"},
        {k_inf, "\u2014"},
        {-k_inf, "\u2014"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_lap_time(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, Delta) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0004, "+0.000"},  {-0.0004, "+0.000"}, {-0.0, "+0.000"},    {0.0, "+0.000"},
        {-0.0005, "-0.001"}, {0.0625, "+0.063"},  {1.23449, "+1.234"}, {-2.0, "-2.000"},
        {125.5, "+125.500"}, {k_nan, "\u2014"},   {k_inf, "\u2014"},   {-k_inf, "\u2014"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_delta(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, UtcTime) {
    const struct {
        std::int64_t secs;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {-1, "1969-12-31 23:59:59 UTC"},  // floored: counts back from the epoch
        {86399, "1970-01-01 23:59:59 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},  // leap day of a 400-year
        {951782399, "2000-02-28 23:59:59 UTC"},
        {4107542400, "2100-03-01 00:00:00 UTC"},  // 2100 has no leap day
        {1700000000, "2023-11-14 22:13:20 UTC"},
        {-62135596800, "0001-01-01 00:00:00 UTC"},
        {-62198755200, "-001-01-01 00:00:00 UTC"},  // the sign counts toward the width
        {253402300799, "9999-12-31 23:59:59 UTC"},
        {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04 15:30:07 UTC"},
        {std::numeric_limits<std::int64_t>::min(), "-292277022657-01-27 08:29:52 UTC"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_utc_time(c.secs), c.text) << c.secs;
}

}  // namespace
}  // namespace qel
