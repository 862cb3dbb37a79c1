/*
 * Converts between Unix seconds and Gregorian civil dates. format_date_time adds the offset with
 * saturation, splits the result into days and a second of the day, and turns the days into a date
 * with civil_from_days. days_from_civil does the reverse mapping. file_name_timestamp uses it to
 * read a timestamp from the end of a file name.
 */
#include "library/date_time.h"

#include <cstdio>
#include <limits>

namespace qel {

namespace {

constexpr std::int64_t k_day_s = 86400;

// Division rounding towards negative infinity.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Example: floor_div(-1, 86400) truncates to 0; the remainder is nonzero and the signs differ,
    // so the result becomes -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // On overflow the sum clamps towards the sign of b, so that, for example, INT64_MAX + 1 stays
    // INT64_MAX.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

struct CivilDate {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

// Days since 1970-01-01 to a civil date, with years that begin on 1 March so
// that the leap day ends the year. |days| <= 2^63 / 86400, so nothing here
// comes near the i64 range.
CivilDate civil_from_days(std::int64_t days) {
    // Worked case: days 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month
    // 1 and year 369 + 1600 + 1 = 1970, which is 1970-01-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;  // 0 to 146096
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so mp 10 and 11 are January and February. Those two months
    // belong to the next civil year, hence the +1 on the year.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

std::string format_date_time(std::int64_t seconds, std::int64_t offset) {
    const std::int64_t t = saturating_add(seconds, offset);
    const std::int64_t days = floor_div(t, k_day_s);
    // The remainder directly: days * 86400 leaves the i64 range near its ends.
    std::int64_t second_of_day = t % k_day_s;
    if (second_of_day < 0) second_of_day += k_day_s;
    const CivilDate date = civil_from_days(days);
    char buf[128];  // room for six values of 20 characters each
    // %04lld is a minimum width only: years above 9999 print longer, and negative years print with
    // a minus sign.
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(date.year), static_cast<long long>(date.month),
                  static_cast<long long>(date.day), static_cast<long long>(second_of_day / 3600),
                  static_cast<long long>(second_of_day % 3600 / 60),
                  static_cast<long long>(second_of_day % 60));
    return buf;
}

std::string format_date_time_or_utc(std::int64_t seconds, std::optional<std::int64_t> offset) {
    if (offset) return format_date_time(seconds, *offset);
    // Without an offset the time is shown in UTC and marked with the suffix.
    return format_date_time(seconds, 0) + " UTC";
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Computed in 128 bits: any i64 year and day are accepted.
    const __int128 y = static_cast<__int128>(year) - (month <= 2 ? 1 : 0);
    const __int128 mp = month <= 2 ? month + 9 : month - 3;
    __int128 era = y / 400;
    // This adjustment turns C++ truncating division into floor division, so negative years land in
    // the right 400-year era.
    if (y % 400 < 0) --era;
    const __int128 yoe = y - era * 400;  // 0 to 399
    const __int128 doy = (153 * mp + 2) / 5 + day - 1;
    const __int128 doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    const __int128 result = era * 146097 + doe - 719468;
    // Results outside the i64 range saturate to its ends rather than wrapping.
    if (result > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (result < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(result);
}

// Only the first n characters are read, and all of them must be ASCII digits; a sign is rejected.
std::optional<std::int64_t> parse_fixed_digits(std::string_view text, std::size_t n) {
    if (text.size() < n) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::int64_t> file_name_timestamp(std::string_view file_name) {
    // "YYYY-MM-DD_HH-MM-SS": separators at fixed places.
    constexpr std::size_t k_len = 19;
    // The extension after the last dot is dropped; a name without a dot is used whole.
    const std::size_t dot = file_name.rfind('.');
    const std::string_view stem =
        dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
    for (char c : stem) {
        // Any byte of 0x80 or above anywhere in the stem rejects the name, not just bytes inside
        // the timestamp.
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    if (stem.size() < k_len) return std::nullopt;
    // The timestamp must be the last 19 characters of the stem; text before it is ignored.
    const std::string_view s = stem.substr(stem.size() - k_len);
    if (s[4] != '-' || s[7] != '-' || s[10] != '_' || s[13] != '-' || s[16] != '-')
        return std::nullopt;
    const auto year = parse_fixed_digits(s.substr(0, 4), 4);
    const auto month = parse_fixed_digits(s.substr(5, 2), 2);
    const auto day = parse_fixed_digits(s.substr(8, 2), 2);
    const auto hour = parse_fixed_digits(s.substr(11, 2), 2);
    const auto minute = parse_fixed_digits(s.substr(14, 2), 2);
    const auto second = parse_fixed_digits(s.substr(17, 2), 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Only ranges are checked: day 31 passes for every month, and days_from_civil then counts on
    // past the month's end.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;
    // Example: hour 13, minute 5 and second 9 add 46800 + 300 + 9 = 47109 seconds to the day's
    // start. No time-zone offset is applied.
    return days_from_civil(*year, *month, *day) * k_day_s + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace qel
