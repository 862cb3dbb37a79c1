#include "model/time_text.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace qel {

namespace {

// |x| * 1000 rounded half away from zero, saturated to the i64 range.
std::int64_t rounded_millis(double magnitude) {
    double ms = std::round(magnitude * 1000.0);
    // 2^63 is exactly representable; every double below it converts exactly.
    if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ms);
}

}  // namespace

std::string format_lap_time(double seconds) {
    if (!std::isfinite(seconds)) return k_no_time_text;
    std::int64_t ms = rounded_millis(std::fabs(seconds));
    std::int64_t minutes = ms / 60000;
    std::int64_t rest = ms % 60000;
    const char* sign = (seconds < 0 && ms > 0) ? "-" : "";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld.%03lld", sign, static_cast<long long>(minutes),
                  static_cast<long long>(rest / 1000), static_cast<long long>(rest % 1000));
    return buf;
}

std::string format_delta(double seconds) {
    if (!std::isfinite(seconds)) return k_no_time_text;
    double r = std::round(seconds * 1000.0) / 1000.0;
    if (r == 0.0) r = 0.0;  // no "-0.000"
    // A huge finite value prints all its integer digits; size the buffer for it.
    int len = std::snprintf(nullptr, 0, "%+.3f", r);
    std::string out(static_cast<std::size_t>(len) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%+.3f", r);
    out.pop_back();
    return out;
}

std::string format_utc_time(std::int64_t unix_seconds) {
    // Floored division without forming days * 86400, which could overflow.
    std::int64_t days = unix_seconds / 86400;
    std::int64_t second_of_day = unix_seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        days -= 1;
    }

    // Days since 1970-01-01 to a civil date: 400-year eras of 146097 days,
    // the year counted from March so that the leap day ends it.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;                                       // 0..146096
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    std::int64_t year = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // 0..365, from March 1
    std::int64_t mp = (5 * doy + 2) / 153;                       // 0..11, March = 0
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) year += 1;

    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(second_of_day / 3600),
                  static_cast<long long>(second_of_day % 3600 / 60),
                  static_cast<long long>(second_of_day % 60));
    return buf;
}

}  // namespace qel
