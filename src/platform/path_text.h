// Paths as UTF-8 text, for documents that store paths (the lap files'
// headers). A path whose native form is not valid Unicode has no such text
// and cannot be stored; one read back from a document is always valid UTF-8.
//
// POSIX form: a native path is a byte string, stored as it is when it is
// valid UTF-8. Windows form: a native path is UTF-16; one with an unpaired
// surrogate has no exact UTF-8 text. `path_from_utf8` also takes the kept
// form of a surrogate that the command line's arguments may hold
// (platform/utf16.h), so such a path typed by the user still names its file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The path as UTF-8, none when its native form is not valid Unicode.
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// The path a UTF-8 text names.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as display text: invalid parts (bytes that are not UTF-8, unpaired
// surrogates) each replaced by U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace qel
