// File versions, folder creation and absolute paths:
// what the lap library needs to find its files without reading them.
//
// `create_folders` is written once over the metadata of a path (links
// followed, platform/folder.h) and one system call per platform that makes
// one folder whose parent exists (mkdir, CreateDirectoryW).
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
// one) is success; anything else in the way is an error.
Result<void, OsError> create_folders(const std::filesystem::path& path);

// The absolute form of `path` against the current folder, lexically
// normalised ("." and ".." resolved by text, repeated separators and a
// trailing one dropped), without touching the disk or resolving links; the
// path unchanged when the current folder cannot be read. An empty path stays
// empty.
std::filesystem::path absolute_or_given(const std::filesystem::path& path);

// The system call under `create_folders`.
namespace file_meta_detail {

// Makes the one folder `path`, whose parent exists.
Result<void, OsError> make_folder(const std::filesystem::path& path);

// The errors of an empty path and of something else in a folder's place.
#ifdef _WIN32
inline constexpr int k_no_path = 3;           // ERROR_PATH_NOT_FOUND
inline constexpr int k_already_exists = 183;  // ERROR_ALREADY_EXISTS
#else
inline constexpr int k_no_path = 2;          // ENOENT
inline constexpr int k_already_exists = 17;  // EEXIST
#endif

}  // namespace file_meta_detail

}  // namespace qel
