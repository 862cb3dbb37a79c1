/*
 * Checks shortest_text, which writes a number in plain decimal with no exponent and no ".0" on
 * whole values, and shortest_exponent_text, which always uses an exponent with no plus sign or
 * padding. The float overload rounds at float width, and non-finite values print as NaN, inf and
 * -inf.
 */
#include "model/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

TEST(ShortestText, Doubles) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2"},
        {0.1, "0.1"},
        {0.25, "0.25"},
        {-0.5, "-0.5"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123456.789, "123456.789"},
        {std::nan(""), "NaN"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_text(c.value), c.text) << c.text;
}

TEST(ShortestText, ExponentFormWithoutPlusOrPadding) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{1e20, "1e20"},     {1.8446744073709552e19, "1.8446744073709552e19"},
                 {2.5e-7, "2.5e-7"}, {-3.0, "-3e0"},
                 {0.0, "0e0"},       {std::numeric_limits<double>::infinity(), "inf"}};
    for (const auto& c : cases) EXPECT_EQ(shortest_exponent_text(c.value), c.text) << c.text;
}

TEST(ShortestText, FloatsAtTheirOwnWidth) {
    EXPECT_EQ(shortest_text(0.1f), "0.1");
    // Widening 0.1f to double exposes the float's exact binary value, so its digits run longer
    // than those of 0.1f itself.
    EXPECT_EQ(shortest_text(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(shortest_text(-0.0f), "-0");
    EXPECT_EQ(shortest_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(shortest_text(3.0e10f), "30000000000");
    // Large doubles keep the plain form, with trailing zeros instead of an exponent.
    EXPECT_EQ(shortest_text(1.8446744073709552e19), "18446744073709552000");
    EXPECT_EQ(shortest_text(0.0), "0");
}

}  // namespace
}  // namespace qel
