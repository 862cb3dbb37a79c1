/*
 * Turns f64 and f32 values into their shortest round-trip decimal text, and reads decimal text
 * back into an f64. digits_of takes the digits, sign and decimal-point position from std::to_chars
 * scientific output. append_float lays them out in plain positional form, and
 * shortest_exponent_text lays them out in exponent form. parse_decimal checks the grammar itself
 * before std::from_chars converts, then settles overflow and underflow by digit position.
 */
#include "model/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace qel {

namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

template <class F>
ShortestDigits digits_of(F value) {
    // The shortest round-trip digits come from the scientific form.
    ShortestDigits d;
    char buf[64];
    // Without a precision, std::to_chars gives the shortest digits that read back to the same
    // value. For example, 1234.5 becomes "1.2345e+03", giving digits "12345", exponent 3 and point
    // 4.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (!mantissa.empty() && mantissa[0] == '-') {
        d.negative = true;
        mantissa.remove_prefix(1);
    }
    for (char c : mantissa)
        if (c != '.') d.digits[d.count++] = c;
    d.point = exponent + 1;
    return d;
}

template <class F>
void append_float(std::string& out, F value) {
    // Non-finite values become the words NaN, inf or -inf, which are not numbers in JSON.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    ShortestDigits d = shortest_digits(value);
    if (d.negative) out += '-';
    const char* digits = d.digits;
    std::size_t n = static_cast<std::size_t>(d.count);
    int point = d.point;
    // No exponent is ever used here. Point -2 with "123" gives 0.00123, point 4 with "12" gives
    // 1200, point 2 with "125" gives 12.5, and whole numbers carry no ".0".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, n);
    } else if (static_cast<std::size_t>(point) >= n) {
        out.append(digits, n);
        out.append(static_cast<std::size_t>(point) - n, '0');
    } else {
        out.append(digits, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits + point, n - static_cast<std::size_t>(point));
    }
}

}  // namespace

ShortestDigits shortest_digits(double value) { return digits_of(value); }
ShortestDigits shortest_digits(float value) { return digits_of(value); }

std::string shortest_exponent_text(double value) {
    if (std::isnan(value) || std::isinf(value)) return shortest_text(value);
    const ShortestDigits d = shortest_digits(value);
    std::string out;
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
    }
    out += 'e';
    // Zero gets exponent 0; any other value gets point - 1, so 0.00123 (point -2) gives 1.23e-3.
    out += std::to_string(d.digits[0] == '0' ? 0 : d.point - 1);
    return out;
}

std::string shortest_text(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

std::string shortest_text(float value) {
    std::string out;
    append_float(out, value);
    return out;
}

void append_shortest(std::string& out, double value) { append_float(out, value); }
void append_shortest(std::string& out, float value) { append_float(out, value); }

// std::from_chars reads the magnitude: it takes no "+" and leaves its output
// unchanged when the result is out of range, so the sign and the range cases
// are handled here.
std::optional<double> parse_decimal(std::string_view s) {
    // The grammar is an optional sign, digits with an optional fraction and at least one digit
    // overall (".5" and "5." pass, "." fails), then an optional exponent with a digit. Nothing may
    // follow, so white space, "inf" and "nan" are refused.
    const std::size_t n = s.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t magnitude_begin = i;
    const std::size_t int_begin = i;
    while (i < n && is_decimal_digit(s[i])) ++i;
    const std::size_t int_end = i;
    std::size_t frac_begin = i;
    std::size_t frac_end = i;
    if (i < n && s[i] == '.') {
        ++i;
        frac_begin = i;
        while (i < n && is_decimal_digit(s[i])) ++i;
        frac_end = i;
    }
    if (int_end == int_begin && frac_end == frac_begin) return std::nullopt;
    // Exponent, saturated far beyond any value that could matter.
    constexpr std::int64_t k_exponent_cap = 1'000'000'000'000;
    std::int64_t exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            exponent_negative = s[i] == '-';
            ++i;
        }
        const std::size_t digits_begin = i;
        while (i < n && is_decimal_digit(s[i])) {
            // Once the cap is reached, further digits are skipped, so the exponent stays under ten
            // times the cap and the i64 arithmetic cannot overflow.
            if (exponent < k_exponent_cap) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (i == digits_begin) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    if (i != n) return std::nullopt;

    double magnitude = 0;
    const char* first = s.data() + magnitude_begin;
    const char* last = s.data() + n;
    auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for f64: the position of the first non-zero
        // digit against the exponent says which.
        std::int64_t scale = 0;
        std::size_t k = int_begin;
        while (k < int_end && s[k] == '0') ++k;
        if (k < int_end) {
            scale = static_cast<std::int64_t>(int_end - k);
        } else {
            k = frac_begin;
            while (k < frac_end && s[k] == '0') ++k;
            scale = -static_cast<std::int64_t>(k - frac_begin);
        }
        magnitude = scale + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    // Negating last keeps "-0" as negative zero and turns "-1e400" into negative infinity.
    return negative ? -magnitude : magnitude;
}

}  // namespace qel
