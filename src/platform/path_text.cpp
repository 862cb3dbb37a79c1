/*
 * Converts between UTF-8 text and paths. UTF-8 is decoded to UTF-16, and UTF-16 is encoded to
 * UTF-8 under a chosen policy for unpaired surrogates. The platform block builds the four path
 * functions on these conversions. On Windows the native wchar_t units are copied into char16_t; on
 * POSIX the native bytes are used directly, with `utf8_lossy` and `is_valid_utf8`. Surrogates
 * written in three-byte form are accepted when decoding, so Keep output converts back to the same
 * units.
 */
#include "platform/path_text.h"

#include "model/text.h"

namespace qel {

namespace {

constexpr char16_t k_replacement = 0xFFFD;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the sequence at `i` and its length, 0 when no valid
// sequence starts there. Surrogates (ED A0..BF xx) are taken as well.
std::size_t decode_generalized(std::string_view s, std::size_t i, char32_t& cp) {
    // `at` is only called for offsets below `len` after the bounds check, plus offset 0.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = at(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    // Allowed range of the second byte. E0 starts at A0 and F0 at 90, which rejects overlong
    // forms; F4 stops at 8F, which caps at U+10FFFF. ED is left open, so surrogates pass.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // C0, C1 and F5 to FF, and any lone continuation byte, start no sequence.
        return 0;
    }
    // A cut sequence is invalid; the caller then writes one U+FFFD for each of its bytes.
    if (i + len > s.size()) return 0;
    if (at(1) < lo || at(1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (!is_continuation(at(k))) return 0;
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    if (len == 2) cp = (char32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
    if (len == 3) cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    if (len == 4)
        cp = (char32_t(b0 & 0x07) << 18) | (char32_t(at(1) & 0x3F) << 12) |
             (char32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
    return len;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Three bytes for any code point below U+10000, surrogates included.
void append_three_bytes(std::string& out, char32_t c) {
    // For U+D800 this writes ED A0 80.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = decode_generalized(text, i, cp);
        // Invalid input writes one U+FFFD and resyncs at the very next byte.
        if (len == 0) {
            out += k_replacement;
            ++i;
            continue;
        }
        i += len;
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // Example: U+1F600 becomes 0xF600, giving high 0xD800 + 0x3D = D83D and low 0xDC00 +
            // 0x200 = DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

std::optional<std::string> utf8_from_utf16(std::u16string_view text, LoneSurrogate lone) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate followed by a low one is a pair; the low unit is consumed by the extra
        // increment.
        if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            append_utf8(out, cp);
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            // Refuse is the only mode that returns none. Keep writes the three-byte form, and any
            // other mode writes U+FFFD.
            if (lone == LoneSurrogate::Refuse) return std::nullopt;
            if (lone == LoneSurrogate::Keep)
                append_three_bytes(out, u);
            else
                append_utf8(out, k_replacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

#ifdef _WIN32

// Windows form: a native path is UTF-16 in wchar_t, converted here
// explicitly, never through the C locale.

namespace {

// The native code units, copied: wchar_t and char16_t are distinct types.
std::u16string utf16_of(const std::wstring& native) {
    // Equal sizes let each unit be copied as it is.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return std::u16string(native.begin(), native.end());
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
    const std::u16string wide = utf16_from_utf8(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    // Replace never returns none, so dereferencing is sound; the same holds for Keep below.
    return *utf8_from_utf16(utf16_of(path.native()), LoneSurrogate::Replace);
}

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
    return utf8_from_utf16(utf16_of(path.native()), LoneSurrogate::Refuse);
}

std::string path_exact_text(const std::filesystem::path& path) {
    return *utf8_from_utf16(utf16_of(path.native()), LoneSurrogate::Keep);
}

#else

// POSIX form: a native path is a byte string, UTF-8 when it is valid.

std::filesystem::path path_from_utf8(std::string_view text) {
    // Any byte sequence names a path on POSIX, so the text's bytes are used as they are.
    return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (!is_valid_utf8(native)) return std::nullopt;
    return native;
}

std::string path_exact_text(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace qel
