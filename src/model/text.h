// Small text helpers shared by every layer: Latin-1 to UTF-8, Unicode
// White_Space trimming, UTF-8 decoding, checks and code-point counts, and
// lower case by the full Unicode mapping (the data in unicode_data.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/unicode_data.h"

namespace qel {

// Each byte is the code point of the same value.
std::string latin1_to_utf8(std::string_view bytes);

// Removes White_Space characters at both ends / at the end of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

bool is_valid_utf8(std::string_view text);

// One step through UTF-8 text: the code point at a position and the bytes it
// takes. An ill-formed sequence is no code point (`valid` false, `code_point`
// U+FFFD) and takes its maximal subpart, the longest start of a well-formed
// sequence there, at least one byte: the unit Unicode recommends to replace
// by one U+FFFD.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// The step at `pos`, which must be below `text.size()`.
Utf8Step next_code_point(std::string_view text, std::size_t pos);

// The number of code points (for valid UTF-8; each invalid byte counts as one).
std::size_t code_point_count(std::string_view text);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A text in double quotes with quotes, backslashes and control characters
// escaped: the form the debug texts of the error types show.
std::string debug_quoted(std::string_view text);

// Lower case by the full Unicode mapping: each character replaced by its
// full lower-case mapping, without context rules (one character may become
// several: "İ" becomes "i̇"; "ΣΑΣ" becomes "σασ"). Ill-formed UTF-8 is kept
// as it is. ASCII text takes a byte loop.
std::string unicode_lower(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace qel
