// Small text helpers shared by every layer: Latin-1 to UTF-8, Unicode
// White_Space trimming, UTF-8 checks and code-point counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// Each byte is the code point of the same value.
std::string latin1_to_utf8(std::string_view bytes);

// True for the Unicode White_Space characters.
bool is_white_space(char32_t c);

// Removes White_Space characters at both ends / at the end of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The number of code points (for valid UTF-8; each invalid byte counts as one).
std::size_t code_point_count(std::string_view text);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A text in double quotes with quotes, backslashes and control characters
// escaped: the form the debug texts of the error types show.
std::string debug_quoted(std::string_view text);

// Lower case by the full Unicode mapping of the root locale (one character
// may become several: "İ" becomes "i̇"); ASCII text takes a fast path. The
// text unchanged if the conversion fails.
std::string unicode_lower(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace qel
