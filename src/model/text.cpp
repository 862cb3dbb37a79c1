/*
 * Decodes and encodes UTF-8. step_at is the only decoder. decode_utf8, previous_start,
 * next_code_point and the loops for trimming, validity checks, counting, lossy repair and
 * lower-casing all walk text through it. append_utf8 is the encoder that latin1_to_utf8 and
 * unicode_lower build their output with. unicode_lower takes its mappings from lower_mapping in
 * unicode_data.h.
 */
#include "model/text.h"

#include <cstdio>

namespace qel {

namespace {

// The decoder behind next_code_point, inline for the loops of this file.
inline Utf8Step step_at(std::string_view s, std::size_t pos) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return {c, 1, true};
    // The trail bytes needed and the range of the first one (narrower after
    // E0, ED, F0 and F4, which excludes overlong forms, surrogates and code
    // points above U+10FFFF).
    std::size_t trail;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        trail = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        trail = 2;
        cp = c & 0x0F;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        trail = 3;
        cp = c & 0x07;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        // Trail bytes used as a lead, the leads C0 and C1 (only overlong forms) and F5 to FF all
        // end here after consuming one byte.
        return {0xFFFD, 1, false};
    }
    // Example "E2 82 AC": cp starts at 2, becomes (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C =
    // 0x20AC, and the length is 3.
    for (std::size_t len = 1; len <= trail; ++len) {
        // A sequence cut off by the end of the text takes the bytes seen so far: "E2 82" at the
        // end gives an invalid step of length 2.
        if (pos + len >= s.size()) return {0xFFFD, len, false};
        const auto d = static_cast<unsigned char>(s[pos + len]);
        // The offending byte is not consumed, so it starts the next step: for "E0 80", 80 is below
        // A0 and the step is one byte.
        if (d < low || d > high) return {0xFFFD, len, false};
        // Only the first trail byte has a narrowed range.
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (d & 0x3F);
    }
    return {cp, trail + 1, true};
}

// Decodes one code point at `pos`; returns its length, 0 when the bytes there
// are not a valid UTF-8 sequence.
std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t& out) {
    const Utf8Step step = step_at(s, pos);
    // Callers in this file see 0 for any ill-formed step and advance by a single byte themselves.
    if (!step.valid) return 0;
    out = step.code_point;
    return step.length;
}

// Start of the last code point before `end` (a valid sequence is assumed;
// otherwise the single byte before `end`).
std::size_t previous_start(std::string_view s, std::size_t end) {
    // Requires end > 0. It walks back over at most three continuation bytes. Example: for "a", C3,
    // A9 with end 3, start goes 2 then 1, and decoding at 1 takes 2 bytes, so 1 is returned.
    std::size_t start = end - 1;
    std::size_t limit = end >= 4 ? end - 4 : 0;
    while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    // The sequence must end exactly at `end`; a stray trail byte or a longer sequence falls back
    // to one byte.
    if (decode_utf8(s, start, cp) == end - start) return start;
    return end - 1;
}

}  // namespace

// Example U+00E9: 0xC0|(0xE9>>6) = C3 and 0x80|(0xE9&0x3F) = A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Bytes below 0x80 stay one byte and the others become two (E9 becomes C3 A9), so the reserve
    // is only the all-ASCII size.
    for (unsigned char c : bytes) append_utf8(out, c);
    return out;
}

std::string_view trim_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = previous_start(text, end);
        char32_t cp = 0;
        // Stops at the first character that is ill-formed or not White_Space, so trimming never
        // cuts into invalid bytes.
        if (decode_utf8(text, start, cp) != end - start || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(text, begin, cp);
        if (len == 0 || !is_white_space(cp)) break;
        begin += len;
    }
    // The front is trimmed first. Text made only of White_Space leaves an empty view here.
    return trim_white_space_end(text.substr(begin));
}

Utf8Step next_code_point(std::string_view text, std::size_t pos) { return step_at(text, pos); }

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(text, i, cp);
        // Each byte that starts no valid sequence counts as one code point.
        i += len ? len : 1;
    }
    return count;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        std::size_t len = decode_utf8(bytes, i, cp);
        // One replacement character per byte that starts no valid sequence, then the loop moves on
        // by that one byte.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string unicode_lower(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Text with no byte of 0x80 or above needs only A to Z shifted.
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    // Room for growth, since one character can map to several: "İ" becomes two code points.
    out.reserve(text.size() + text.size() / 4);
    LowerMapping mapping;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            ++i;
            continue;
        }
        const Utf8Step step = step_at(text, i);
        // Ill-formed bytes and characters that map to themselves are copied.
        const std::size_t n = step.valid ? lower_mapping(step.code_point, mapping) : 0;
        // i advances by step.length, so the maximal subpart of an ill-formed sequence is copied in
        // one piece.
        if (n == 0 || (n == 1 && mapping[0] == step.code_point))
            out.append(text.data() + i, step.length);
        else
            for (std::size_t k = 0; k < n; ++k) append_utf8(out, mapping[k]);
        i += step.length;
    }
    return out;
}

}  // namespace qel
