// The form in which a Windows path reaches the system's file calls.
//
// Windows refuses a path that does not fit, with its terminating null, in
// MAX_PATH (260) characters, and CreateDirectoryW one that does not fit in
// MAX_PATH - 12 (248), unless the path comes in its verbatim form: "\\?\" before an
// absolute path ("\\?\C:\..."; "\\?\UNC\server\share\..." for a share
// "\\server\share\..."). The system hands a verbatim path to the file system
// as it is, without the processing it gives every other path, so the path is
// normalised here first, by text alone:
// - made absolute against the current folder: a relative path ("a\b"), one
//   from the root of the current drive or share ("\a"), and one relative to
//   the current folder of a drive ("C:a") when that is the current drive;
// - every "/" made a "\", doubled separators folded, a trailing one dropped;
// - "." components dropped and ".." components resolved (never above the
//   root: "C:\.." is "C:\").
// A path whose text as given and absolute form both fit in the limit is
// handed over unchanged, so the system treats it as it always has.
// So is an empty path, a path already in a device or verbatim form ("\\.\",
// "\\?\"), and one that cannot be made absolute here (no usable current
// folder; "D:a" while another drive is current; a share without its share
// name). The verbatim form keeps what the system's own processing would
// change besides the above, such as a name's trailing dots and spaces.
//
// Only the system call sees this form: messages, the library's files and its
// source keys keep the path as it was given.
//
// Pure and compiled on every system, so that the rules are tested on all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel {

// MAX_PATH: the room for a path and its terminating null.
inline constexpr std::size_t k_max_path = 260;
// The room for the folder that CreateDirectoryW makes (which leaves space
// for a file name of 8.3 characters below it).
inline constexpr std::size_t k_max_new_folder_path = k_max_path - 12;

// The text under which the system gets `path`: its normalised verbatim form
// when its text or its absolute form against `current_folder` does not fit,
// with a terminating null, in `limit` characters; else `path` itself.
std::u16string long_path_form(std::u16string_view path, std::u16string_view current_folder,
                              std::size_t limit = k_max_path);

}  // namespace qel
