#include "model/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace qel {

namespace {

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
    // The shortest round-trip digits come from the scientific form; they are
    // then laid out in plain decimal, padding with zeros, never an exponent.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    if (!mantissa.empty() && mantissa[0] == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    char digits[32];
    std::size_t n = 0;
    for (char c : mantissa)
        if (c != '.') digits[n++] = c;
    // The value is 0.d1d2... * 10^(exponent + 1).
    int point = exponent + 1;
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
