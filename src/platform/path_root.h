// The start of a Windows path as the system reads it: its prefix, if any,
// and its root. One parser for everything that must know where a Windows
// path begins: the comparable form of a path (platform/path_prefix.h), the
// form handed to the system's calls (platform/long_path.h) and the walk up
// to a missing folder's parents (`create_folders`).
//
// The prefixes:
// - "\\?\" written with backslashes is the verbatim form: the system hands
//   the rest to the file system as it is, so after it only "\" separates.
// - "\\.\", and "\\?\" written with a "/" ("//?/"), are device forms: the
//   system still processes the whole path ("/" becomes "\", "." and ".."
//   are resolved), so either separator is taken after it too.
// After a prefix comes a drive ("C:\"), a share ("UNC\server\share") or the
// name of another device ("pipe", "Volume{...}", "C:" alone: the volume).
//
// Pure and compiled on every system, so that its rules are tested on all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

// A separator of a Windows path as the system's processing reads it.
template <class Char>
constexpr bool is_separator(Char c) {
    return c == Char('\\') || c == Char('/');
}

enum class PathPrefix : std::uint8_t {
    None,
    Verbatim,  // "\\?\" with backslashes: the rest unprocessed
    Device,    // "\\.\", "//?/", ...: the whole path processed
};

enum class PathRootKind : std::uint8_t {
    Drive,          // "C:\", also after a prefix
    Share,          // "\\server\share\", also as "UNC\server\share\" after a prefix
    Device,         // another device after a prefix: "\\.\pipe\", "\\?\C:"
    DriveRelative,  // "C:" with no separator after it: that drive's current folder
    CurrentRoot,    // "\": the root of the current drive or share
    Relative,       // no root: the current folder
};

struct PathRoot {
    PathPrefix prefix = PathPrefix::None;
    PathRootKind kind = PathRootKind::Relative;
    // What stands before a drive letter or a server name: 4 for "\\?\C:",
    // 8 for "\\?\UNC\server", 2 for "\\server"; 0 otherwise.
    std::size_t prefix_length = 0;
    // The prefix and root, with the root's separator where the path has
    // one: "C:\" 3, "\\?\C:\" 7, "\\server\share\" 15, "\\.\pipe\" 9, "C:" 2,
    // "\" 1, nothing 0.
    std::size_t length = 0;
};

PathRoot path_root(std::u16string_view path);

// The length of the folder that holds `path` by its text: the path up to
// its last name, without the separators before that name but never less
// than its root ("\\?\X:\" for "\\?\X:\new", "C:\a" for "C:\a\b\"). 0 when
// there is none: `path` is a root itself or a single relative name.
std::size_t parent_length(std::u16string_view path);

}  // namespace qel
