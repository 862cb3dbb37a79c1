#include "telemetry/session_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/text.h"

namespace qel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_char(char c) {
    return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Reads a whole decimal number: [+-] digits [. digits] or [+-] . digits, then
// an optional [eE][+-]digits. std::from_chars reads the magnitude (it takes no
// "+" and leaves its output unchanged when the result is out of range, so the
// sign and the range cases are handled here).
std::optional<double> read_decimal(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t magnitude_begin = i;
    const std::size_t int_begin = i;
    while (i < n && is_digit(s[i])) ++i;
    const std::size_t int_end = i;
    std::size_t frac_begin = i;
    std::size_t frac_end = i;
    if (i < n && s[i] == '.') {
        ++i;
        frac_begin = i;
        while (i < n && is_digit(s[i])) ++i;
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
        while (i < n && is_digit(s[i])) {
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
    return negative ? -magnitude : magnitude;
}

std::int64_t saturating_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);  // truncates toward zero
}

}  // namespace

std::optional<NumberWithUnit> split_number_unit(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    std::size_t end = 0;
    while (end < t.size() && is_number_char(t[end])) ++end;
    const std::optional<double> number = read_decimal(t.substr(0, end));
    if (!number) return std::nullopt;
    return NumberWithUnit{*number, std::string(trim_white_space(t.substr(end)))};
}

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    std::size_t digits_begin = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    bool plain = t.size() > digits_begin;
    for (std::size_t i = digits_begin; plain && i < t.size(); ++i) plain = is_digit(t[i]);
    if (plain) {
        // from_chars takes a leading "-" but no "+".
        const std::size_t from = t[0] == '+' ? 1 : 0;
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(t.data() + from, t.data() + t.size(), value);
        if (ec == std::errc() && ptr == t.data() + t.size()) return value;
    }
    const std::optional<NumberWithUnit> number = split_number_unit(t);
    if (!number) return std::nullopt;
    return saturating_i64(number->number);
}

std::optional<double> length_in_metres(std::string_view text) {
    const std::optional<NumberWithUnit> number = split_number_unit(text);
    if (!number) return std::nullopt;
    std::string unit = number->unit;
    for (char& c : unit) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (unit == "km") return number->number * 1000.0;
    if (unit == "mi") return number->number * 1609.344;
    return number->number;
}

std::optional<double> yaml_number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::optional<NumberWithUnit> number = split_number_unit(*text);
    if (!number) return std::nullopt;
    return number->number;
}

}  // namespace qel
