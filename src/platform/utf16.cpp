#include "platform/utf16.h"

#include "model/text.h"

namespace qel {

namespace {

constexpr char16_t k_replacement = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The sequence length that a lead byte announces and the allowed range of
// the byte after it; length 0 for a byte that cannot start a sequence.
// Surrogates (lead 0xED, second byte 0xA0..0xBF) are allowed: whether they
// count is the caller's decision.
struct Lead {
    int length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
};

Lead lead_of(unsigned char b) {
    if (b < 0x80) return {1};
    if (b >= 0xC2 && b <= 0xDF) return {2};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b >= 0xE1 && b <= 0xEF) return {3};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// How many bytes from `at` on form a valid start of a sequence (at most its
// length), and whether the whole sequence is there.
struct Scan {
    std::size_t valid = 0;
    bool complete = false;
    int length = 0;
};

Scan scan_sequence(std::string_view text, std::size_t at) {
    const Lead lead = lead_of(static_cast<unsigned char>(text[at]));
    if (lead.length == 0) return {};
    Scan scan{1, lead.length == 1, lead.length};
    for (int k = 1; k < lead.length; ++k) {
        if (at + k >= text.size()) return scan;
        const auto b = static_cast<unsigned char>(text[at + k]);
        const unsigned char low = k == 1 ? lead.second_low : 0x80;
        const unsigned char high = k == 1 ? lead.second_high : 0xBF;
        if (b < low || b > high) return scan;
        ++scan.valid;
    }
    scan.complete = true;
    return scan;
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view text, UnpairedSurrogate mode) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            const char32_t c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else if ((is_high_surrogate(unit) || is_low_surrogate(unit)) &&
                   mode == UnpairedSurrogate::Replace) {
            append_utf8(out, k_replacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::optional<std::string> utf8_from_utf16_strict(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            ++i;
        } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
            return std::nullopt;
        }
    }
    return utf8_from_utf16(text, UnpairedSurrogate::Keep);
}

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Scan scan = scan_sequence(text, i);
        if (!scan.complete) {
            out += k_replacement;
            i += scan.valid > 0 ? scan.valid : 1;
            continue;
        }
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c;
        if (scan.length == 1) {
            c = b0;
        } else if (scan.length == 2) {
            c = (char32_t(b0 & 0x1F) << 6) | (text[i + 1] & 0x3F);
        } else if (scan.length == 3) {
            c = (char32_t(b0 & 0x0F) << 12) | (char32_t(text[i + 1] & 0x3F) << 6) |
                (text[i + 2] & 0x3F);
        } else {
            c = (char32_t(b0 & 0x07) << 18) | (char32_t(text[i + 1] & 0x3F) << 12) |
                (char32_t(text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);  // a kept surrogate comes back as itself
        }
        i += static_cast<std::size_t>(scan.length);
    }
    return out;
}

std::size_t complete_utf8_prefix(std::string_view bytes) {
    // A cut sequence starts at most three bytes before the end.
    const std::size_t from = bytes.size() > 3 ? bytes.size() - 3 : 0;
    for (std::size_t at = bytes.size(); at-- > from;) {
        const auto b = static_cast<unsigned char>(bytes[at]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const Scan scan = scan_sequence(bytes, at);
        const bool cut = !scan.complete && at + scan.valid == bytes.size() && scan.valid > 0;
        return cut ? at : bytes.size();
    }
    return bytes.size();
}

}  // namespace qel
