/*
 * Tests the date helpers: format_date_time turns Unix seconds plus an offset in seconds into
 * "YYYY-MM-DD HH:MM:SS" text, days_from_civil counts days from 1970-01-01 for a year, month and
 * day, file_name_timestamp reads a stamp at the end of a file name stem, and parse_fixed_digits
 * reads an exact count of digits. The cases cover leap rules, saturation at the int64 limits,
 * negative and long years, and a round trip from day counts through the text and back.
 */
#include "library/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qel {
namespace {

// The int64 limits let the cases check that seconds plus offset saturate instead of wrapping.
constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();

TEST(DateTime, FormatsAtTheEdges) {
    struct Case {
        std::int64_t seconds;
        std::int64_t offset;
        const char* text;
    };
    // 11016 days is 2000-02-29, as checked below; adding 86399 s reaches 23:59:59, and the 1 s
    // offset carries into 1 March.
    const Case cases[] = {
        {0, 0, "1970-01-01 00:00:00"},
        {-1, 0, "1969-12-31 23:59:59"},
        {0, 3600, "1970-01-01 01:00:00"},
        {1709993159, 0, "2024-03-09 14:05:59"},
        {std::int64_t{11016} * 86400, 0, "2000-02-29 00:00:00"},
        {std::int64_t{11016} * 86400 + 86399, 1, "2000-03-01 00:00:00"},
        {std::int64_t{-25508} * 86400 - 1, 0, "1900-02-28 23:59:59"},  // 1900 has no 29 February
        {std::int64_t{47541} * 86400 - 1, 0, "2100-02-28 23:59:59"},   // nor has 2100
        // The sum saturates instead of wrapping; years of twelve digits.
        {k_max, 0, "292277026596-12-04 15:30:07"},
        {k_max, 1, "292277026596-12-04 15:30:07"},
        {1, k_max, "292277026596-12-04 15:30:07"},
        {k_min, 0, "-292277022657-01-27 08:29:52"},
        {k_min, -1, "-292277022657-01-27 08:29:52"},
        // A negative year keeps its sign first, counted in the width.
        {days_from_civil(-1, 1, 1) * 86400, 0, "-001-01-01 00:00:00"},
        {days_from_civil(0, 2, 29) * 86400, 0, "0000-02-29 00:00:00"},
        {days_from_civil(12345, 6, 7) * 86400, 0, "12345-06-07 00:00:00"},
    };
    // The stream message names the input pair, so a failing row can be found among the cases.
    for (const Case& c : cases) {
        EXPECT_EQ(format_date_time(c.seconds, c.offset), c.text) << c.seconds << " " << c.offset;
    }
}

TEST(DateTime, UtcSuffixOnlyWithoutOffset) {
    // Without an offset the time is taken as UTC and marked " UTC"; an offset of 0 prints no
    // suffix.
    EXPECT_EQ(format_date_time_or_utc(0, std::nullopt), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(format_date_time_or_utc(0, 0), "1970-01-01 00:00:00");
    EXPECT_EQ(format_date_time_or_utc(0, -7200), "1969-12-31 22:00:00");
}

TEST(DateTime, DaysFromCivilInvertsTheCalendar) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 2, 29), 11016);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(2024, 3, 1) - days_from_civil(2024, 2, 29), 1);
    // The day is not range-checked: 29 February 1900 rolls over to the same count as 1 March.
    EXPECT_EQ(days_from_civil(1900, 2, 29), days_from_civil(1900, 3, 1));  // day not checked
    EXPECT_EQ(days_from_civil(2100, 3, 1), 47541);
    // Every 997th day over about ±4400 years reads back through the text.
    for (std::int64_t days = -1600000; days <= 1600000; days += 997) {
        const std::string text = format_date_time(days * 86400, 0);
        // The search for '-' starts at position 1, so the sign of a negative year is not taken as
        // the separator.
        const std::size_t dash = text.find('-', 1);
        const std::int64_t year = std::stoll(text.substr(0, dash));
        const std::int64_t month = std::stoll(text.substr(dash + 1, 2));
        // The day starts at dash + 4, after the two month digits and the second dash.
        const std::int64_t day = std::stoll(text.substr(dash + 4, 2));
        ASSERT_EQ(days_from_civil(year, month, day), days) << text;
    }
}

TEST(DateTime, FileNameTimestamp) {
    const std::int64_t t = 1709993159;  // 2024-03-09 14:05:59 read as UTC
    struct Case {
        const char* name;
        std::optional<std::int64_t> seconds;
    };
    // A stamp is "YYYY-MM-DD_hh-mm-ss", 19 characters, at the start of the stem or after "_", with
    // one ".ibt" extension or none. Each field is range-checked, but a day past the month's end
    // rolls over: 2023 has a 28-day February, so day 31 becomes 3 March.
    const Case cases[] = {
        {"mx5 mx52016_okayama full_2024-03-09_14-05-59.ibt", t},
        {"2024-03-09_14-05-59.ibt", t},
        {"2024-03-09_14-05-59", t},
        {"a.b_2024-03-09_14-05-59.ibt", t},
        {"2023-02-31_00-00-00.ibt", days_from_civil(2023, 3, 3) * 86400},  // 31 February
        {"2024-12-31_23-59-59.ibt", days_from_civil(2025, 1, 1) * 86400 - 1},
        {"2024-03-09 14-05-59.ibt", std::nullopt},           // blank for the low line
        {"2024-03-9_14-05-59.ibt", std::nullopt},            // one-digit field
        {"2024-13-09_14-05-59.ibt", std::nullopt},           // month 13
        {"2024-00-09_14-05-59.ibt", std::nullopt},           // month 0
        {"2024-03-00_14-05-59.ibt", std::nullopt},           // day 0
        {"2024-03-32_14-05-59.ibt", std::nullopt},           // day 32
        {"2024-03-09_24-05-59.ibt", std::nullopt},           // hour 24
        {"2024-03-09_14-60-59.ibt", std::nullopt},           // minute 60
        {"2024-03-09_14-05-60.ibt", std::nullopt},           // second 60
        {"024-03-09_14-05-59.ibt", std::nullopt},            // stem of 18
        {"2024-03-09_14-05-59.ibt.bak", std::nullopt},       // two extensions
        {"2024-03-09_14-05-+9.ibt", std::nullopt},           // sign
        {"2024-03-09_14-05- 9.ibt", std::nullopt},           // blank
        {"\xc5\xbc_2024-03-09_14-05-59.ibt", std::nullopt},  // non-ASCII before the stamp
        {".ibt", std::nullopt},
        {"", std::nullopt},
    };
    // Every rejection gives nullopt rather than an error, so the caller has no timestamp.
    for (const Case& c : cases) EXPECT_EQ(file_name_timestamp(c.name), c.seconds) << c.name;
}

// Exactly n leading characters are read: "0959" with 2 reads "09" as 9 and ignores the rest, and a
// sign or a letter within those n characters gives nullopt.
TEST(DateTime, ParseFixedDigits) {
    EXPECT_EQ(parse_fixed_digits("2024", 4), 2024);
    EXPECT_EQ(parse_fixed_digits("0959", 2), 9);
    EXPECT_EQ(parse_fixed_digits("-1", 2), std::nullopt);
    EXPECT_EQ(parse_fixed_digits("1a", 2), std::nullopt);
    EXPECT_EQ(parse_fixed_digits("12", 4), std::nullopt);  // shorter than asked
}

}  // namespace
}  // namespace qel
