// File versions, folder creation and absolute paths:
// what the lap library needs to find its files without reading them.
//
// `create_folders` is written once over the metadata of a path (links
// followed, platform/folder.h), the parent of a path by its text (on
// Windows by platform/path_root.h, which knows the roots of verbatim and
// device paths) and one system call per platform that makes one folder
// whose parent exists (mkdir, CreateDirectoryW).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "platform/os_error.h"

namespace qel {

// What one metadata call saw of a file: size, modification time and inode.
// Every atomic replacement of a file gives it a new inode, so two equal
// versions mean the same file content.
struct FileVersion {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since 1970, nanoseconds, clamped (platform/file_time.h)
    std::uint64_t inode = 0;

    bool operator==(const FileVersion&) const = default;
};

// The version of the file at `path`, links followed; none when it cannot be
// examined (missing, or its metadata cannot be read). Kinds, sizes and times
// of folder entries come from platform/folder.h.
std::optional<FileVersion> file_version(const std::filesystem::path& path);

// Creates a folder and every missing parent. An existing folder (or a link to
// one) is success; anything else in the way is an error of kind
// AlreadyExists, and an empty path one of kind NotFound.
Result<void, OsError> create_folders(const std::filesystem::path& path);

// The absolute form of `path` against the current folder, lexically
// normalised ("." and ".." resolved by text, repeated separators and a
// trailing one dropped), without touching the disk or resolving links; the
// path unchanged when the current folder cannot be read. An empty path stays
// empty. On Windows it is the system's own full path (GetFullPathNameW, the
// one the long-path form is made of: platform/long_path.h), which also
// drops a name's trailing dots and spaces, as every file call would; a
// verbatim path ("\\?\" with backslashes) is returned as it is, since the
// system processes none of it either.
std::filesystem::path absolute_or_given(const std::filesystem::path& path);

// The system call under `create_folders` and its walk up to the parents.
namespace file_meta_detail {

// Makes the one folder `path`, whose parent exists.
Result<void, OsError> make_folder(const std::filesystem::path& path);

// The folder that holds `path`, by its text; none for a root and for a
// single relative name. On Windows the root of a verbatim or device path is
// its prefix and drive or share ("\\?\X:\"), never the prefix alone.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

}  // namespace file_meta_detail

}  // namespace qel
