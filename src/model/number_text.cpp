#include "model/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qel {

namespace {

template <class F>
ShortestDigits digits_of(F value) {
    // The shortest round-trip digits come from the scientific form.
    ShortestDigits d;
    char buf[64];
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

}  // namespace qel
