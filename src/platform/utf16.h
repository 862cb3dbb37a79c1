// UTF-16 text, the form of the system's wide strings on Windows (paths, the
// environment, the command line, console output), and its conversions to
// and from the program's UTF-8.
//
// UTF-16 from the system need not be valid: an unpaired surrogate is a legal
// part of a Windows file name. Converting it to UTF-8 either replaces each
// unpaired surrogate by U+FFFD (for display and for texts the program
// compares) or keeps it as the three-byte sequence that UTF-8's pattern gives
// a surrogate code point (0xED 0xA0..0xBF 0x80..0xBF). The kept form is not
// valid UTF-8, so every check of valid UTF-8 rejects it, but it converts back
// to the very same UTF-16: a path typed on the command line reaches the file
// system unchanged.
//
// These functions are pure and compiled on every system, so that the
// conversions are tested on all of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

enum class UnpairedSurrogate { Replace, Keep };

// UTF-8 of UTF-16 text; an unpaired surrogate as `mode` says.
std::string utf8_from_utf16(std::u16string_view text, UnpairedSurrogate mode);

// UTF-8 of UTF-16 text; none when the text holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16_strict(std::u16string_view text);

// UTF-16 of UTF-8 text. The kept form of a surrogate (see above) gives that
// surrogate back; every other invalid sequence becomes U+FFFD, one per
// maximal invalid part, as in a lossy UTF-8 reading.
std::u16string utf16_from_utf8(std::string_view text);

// The length of `bytes` without a UTF-8 sequence at its end that is valid
// so far but cut short: the part a writer can convert now, keeping the rest
// for the bytes that follow.
std::size_t complete_utf8_prefix(std::string_view bytes);

}  // namespace qel
