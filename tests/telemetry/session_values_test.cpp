/*
 * Tests the text-to-number helpers. split_number_unit splits a leading decimal number from a
 * trailing unit. parse_integer_text reads a strict integer and otherwise falls back to a
 * truncated, saturated real. length_in_metres converts km and mi suffixes to metres, and
 * yaml_number drops the unit from an optional text. Each table-driven test wraps its case in
 * SCOPED_TRACE, so a failure names the input text.
 */
#include "telemetry/session_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

// The expected result for any magnitude too large for a double, reached by a large mantissa or a
// large exponent.
constexpr double k_inf = std::numeric_limits<double>::infinity();
// The saturation bounds for integer texts that are out of range or are reals beyond int64.
constexpr std::int64_t k_i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t k_i64_min = std::numeric_limits<std::int64_t>::min();

TEST(SplitNumberUnit, ReadsNumberAndUnit) {
    struct Case {
        const char* text;
        double number;
        const char* unit;
    };
    const Case cases[] = {
        {"3.70 km", 3.7, "km"},
        {"34.843571 m", 34.843571, "m"},
        {"12.500", 12.5, ""},
        {"2.2mi", 2.2, "mi"},
        {"  5   km \t", 5, "km"},
        {"\u00A07\u3000", 7, ""},  // Unicode White_Space around
        {"5.", 5, ""},
        {".5", 0.5, ""},
        {"+5", 5, ""},
        {"-0.25 rad", -0.25, "rad"},
        {"1e3", 1000, ""},
        {"1E-2 s", 0.01, "s"},
        {"0.1", 0.1, ""},  // correctly rounded
        {"36.584400 m", 36.5844, "m"},
        {"0.0001e312", 1e308, ""},
        {"4.9e-324", 4.9e-324, ""},  // smallest subnormal stays
        {"1e400", k_inf, ""},        // overflow
        {"-1e400 x", -k_inf, "x"},
        {"1000e306", k_inf, ""},
        {"1e-400", 0, ""},  // underflow
        {"123456e-330", 0, ""},
        {".000001e-318", 0, ""},
        {"1e99999999999999999999999", k_inf, ""},  // exponent beyond any integer type
    };
    // EXPECT_EQ on doubles is an exact comparison, so "0.1" and "36.584400 m" must round to
    // exactly the same double as the literal in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = split_number_unit(c.text);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->number, c.number);
        EXPECT_EQ(r->unit, c.unit);
    }
    // -1e-400 underflows to zero but must keep its sign; EXPECT_EQ treats -0 and 0 as equal, so
    // signbit is checked separately.
    EXPECT_TRUE(std::signbit(split_number_unit("-1e-400")->number));
}

// A leading number must be complete and alone before any unit: an empty text, a unit alone, a
// repeated point or sign, a dangling exponent and the words inf and nan all give nullopt.
TEST(SplitNumberUnit, NumberPartMustReadWhole) {
    for (const char* text : {"", "   ", "km", "1.2.3", "12e", "1e+", "+", "-", ".", "e5", "5-3",
                             "--5", "+-5", "1e2e3", ". 5", "inf", "nan"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(split_number_unit(text).has_value());
    }
}

// A strict integer is tried first; otherwise a real is read and truncated toward zero, so "-3.7"
// gives -3 and "-0.5" gives 0. A unit may follow, as in "7 laps", and "9223372036854775808", one
// above the int64 maximum, saturates to the maximum.
TEST(ParseIntegerText, StrictIntegerThenTruncatedReal) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"166", 166},
        {"+7", 7},
        {"-42", -42},
        {" 12 ", 12},
        {"007", 7},
        {"9223372036854775807", k_i64_max},
        {"-9223372036854775808", k_i64_min},
        {"166.0", 166},
        {"12.9", 12},
        {"-3.7", -3},
        {"-0.5", 0},
        {"1e3", 1000},
        {"7 laps", 7},
        {"99999999999999999999", k_i64_max},  // beyond i64: read as a real, saturated
        {"-99999999999999999999", k_i64_min},
        {"9223372036854775808", k_i64_max},
        {"1e400", k_i64_max},
        {"-1e400", k_i64_min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_integer_text(c.text), std::optional<std::int64_t>(c.value));
    }
    // Texts with no leading number fail outright instead of becoming 0.
    for (const char* text : {"", "  ", "+", "-", "abc", "x12", "1.2.3"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_integer_text(text).has_value());
    }
}

// Only km and mi are converted, ASCII case-insensitively, so "0.5 MI" gives 0.5 × 1609.344 =
// 804.672. Any other unit, including "kmh", "ft" and non-ASCII letters that would only match after
// Unicode case folding, leaves the number as metres.
TEST(LengthInMetres, KmAndMiConvertOtherUnitsAreMetres) {
    struct Case {
        const char* text;
        double metres;
    };
    const Case cases[] = {
        {"3.70 km", 3700},  {"2 KM", 2000},        {"5.8 Km", 5800}, {"0.5 MI", 804.672},
        {"1 mi", 1609.344}, {"800", 800},          {"800 m", 800},   {"800 ft", 800},
        {"3.2kmh", 3.2},    {"5 \uFF4B\uFF4D", 5},  // full-width letters are not lower-cased to
                                                    // "km"
        {"7 K\u0130", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(length_in_metres(c.text), std::optional<double>(c.metres));
    }
    // A text with no number gives nullopt even though it has a unit.
    EXPECT_FALSE(length_in_metres("long").has_value());
    EXPECT_FALSE(length_in_metres("").has_value());
}

TEST(YamlNumber, DropsUnitAbsentStaysAbsent) {
    // An absent input stays absent instead of becoming 0 or an error.
    EXPECT_FALSE(yaml_number(std::nullopt).has_value());
    EXPECT_EQ(yaml_number("34.843571 m"), std::optional<double>(34.843571));
    EXPECT_EQ(yaml_number(std::optional<std::string>("-121.753300 m")),
              std::optional<double>(-121.7533));
    EXPECT_FALSE(yaml_number("north").has_value());
}

}  // namespace
}  // namespace qel
