// Paths and UTF-8 text: the one place where the two meet.
//
// Inside the program every text is UTF-8 in a std::string. A path holds the
// system's native form: bytes on POSIX, UTF-16 (wchar_t) on Windows. Code
// outside src/platform converts between the two only through the functions
// below, never through a path's own string(), native() or c_str() nor its
// constructors from a std::string: on Windows those read the bytes through
// the C locale (garbling "Ło") and throw on an unpaired surrogate.
//
// - `path_from_utf8`: the path a text names. It also takes back every text
//   `path_exact_text` gives, so a path kept as text can be rebuilt.
// - `path_to_utf8`: the display text, lossy: what UTF-8 cannot hold (an
//   invalid byte on POSIX, an unpaired surrogate on Windows) becomes U+FFFD.
// - `path_utf8`: the strict text, none when the path is not valid Unicode;
//   for documents that must refuse such a path.
// - `path_exact_text`: the text kept in memory records (index entries,
//   excluded files) that must name the very same file again: the native
//   bytes on POSIX; on Windows UTF-8 with each unpaired surrogate in the
//   generalized three-byte form. Either way it is valid UTF-8 exactly when
//   the path is valid Unicode, so a JSON writer still refuses it.
//
// `PathText` holds such an exact text where the library keeps a path as text
// (index.json's sources, laps and excluded files). It converts to nothing:
// `path_text_of` makes one of a path and only `path_of` makes a path of it,
// so that `path = record.path` does not compile; its `text()` is what the
// file stores. A text read from a file becomes one explicitly.
//
// The Windows form converts with the UTF-16 functions of platform/utf16.h.
#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qel {

// The path a UTF-8 text names (see `path_exact_text` for the texts that are
// not valid UTF-8).
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 with U+FFFD for each part that is not valid Unicode.
std::string path_to_utf8(const std::filesystem::path& path);

// The path as UTF-8, none when its native form is not valid Unicode.
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// The path as a text from which `path_from_utf8` rebuilds it exactly.
std::string path_exact_text(const std::filesystem::path& path);

// A path kept as its exact text.
class PathText {
public:
    PathText() = default;
    explicit PathText(std::string text) : text_(std::move(text)) {}
    // Not from a path (which POSIX would turn into a std::string): see
    // `path_text_of`.
    template <typename P>
    requires std::same_as<std::remove_cvref_t<P>, std::filesystem::path> PathText(const P&)
    = delete;

    const std::string& text() const { return text_; }

    bool operator==(const PathText&) const = default;

private:
    std::string text_;
};

// The exact text of a path (`path_exact_text`).
inline PathText path_text_of(const std::filesystem::path& path) {
    return PathText(path_exact_text(path));
}

// The path a kept text names.
inline std::filesystem::path path_of(const PathText& text) { return path_from_utf8(text.text()); }

}  // namespace qel
