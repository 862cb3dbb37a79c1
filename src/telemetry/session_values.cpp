/*
 * Scalar readers that turn session-info text into numbers. split_number_unit is the base: it cuts
 * the leading run of number characters, hands it to parse_decimal and returns the trimmed rest as
 * the unit. parse_integer_text tries an exact i64 parse first and falls back to that base, while
 * length_in_metres scales by its unit and yaml_number drops the unit.
 */
#include "telemetry/session_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/number_text.h"
#include "model/text.h"

namespace qel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The run ends at the first other character, so "3.7km" splits before "k".
bool is_number_char(char c) {
    return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Clamps at the i64 bounds; 9223372036854775808.0 is 2^63 and exact in double, so every value
// below it casts in range.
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
    // The run must parse whole: for "12e" the run is "12e", which is refused, so the result is
    // none, not 12.
    const std::optional<double> number = parse_decimal(t.substr(0, end));
    if (!number) return std::nullopt;
    return NumberWithUnit{*number, std::string(trim_white_space(t.substr(end)))};
}

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    std::size_t digits_begin = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    // A lone sign is not plain, so "-" goes on to split_number_unit.
    bool plain = t.size() > digits_begin;
    for (std::size_t i = digits_begin; plain && i < t.size(); ++i) plain = is_digit(t[i]);
    if (plain) {
        // from_chars takes a leading "-" but no "+".
        const std::size_t from = t[0] == '+' ? 1 : 0;
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(t.data() + from, t.data() + t.size(), value);
        // A plain integer too large for i64 fails here and goes on to the real path, where it
        // saturates.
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
    // The unit was lowercased above, so "KM" and "Km" count as kilometres too.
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
