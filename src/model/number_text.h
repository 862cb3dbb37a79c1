// Number texts used inside messages and reports.
//
// `shortest_text` writes a float in plain decimal notation with the fewest
// digits that read back as the same value at the value's own width (an f32 is
// never widened first): 2.0 -> "2", 0.1 -> "0.1", 1e21 -> "1" and 21 zeros,
// -0.0 -> "-0". There is never an exponent. NaN -> "NaN", the infinities ->
// "inf" and "-inf".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The shortest round-trip decimal digits of a finite value: the value is
// (negative ? -1 : 1) * 0.d1d2...dn * 10^point.
struct ShortestDigits {
    bool negative = false;
    char digits[24] = {};
    int count = 0;
    int point = 0;
};
ShortestDigits shortest_digits(double value);
ShortestDigits shortest_digits(float value);

std::string shortest_text(double value);
std::string shortest_text(float value);

// The same digits in exponent form with a lowercase e and no "+" or leading
// zeros in the exponent: 1e20, 1.8446744073709552e19, 2.5e-7. NaN and the
// infinities as in `shortest_text`.
std::string shortest_exponent_text(double value);

// Appends the same text to `out` without a temporary string.
void append_shortest(std::string& out, double value);
void append_shortest(std::string& out, float value);

// A whole decimal number text: [+-] digits [. digits] or [+-] . digits, then
// an optional [eE][+-]digits, nothing else; none for any other text. A value
// too large for a double is an infinity and one too small 0, as strtod gives
// them.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace qel
