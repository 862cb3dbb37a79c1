// File versions, folder creation and absolute paths:
// what the lap library needs to find its files without reading them.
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
    std::int64_t modified_ns = 0;  // since 1970, nanoseconds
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

}  // namespace qel
