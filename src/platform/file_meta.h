// File and folder metadata, folder listing and creation, and absolute paths:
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

// What one metadata call saw of a file. Every atomic replacement of a file
// gives it a new inode, so two equal stamps mean the same file content.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since 1970, nanoseconds
    std::uint64_t inode = 0;

    bool operator==(const FileStamp&) const = default;
};

enum class FileKind : std::uint8_t { Regular, Folder, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::Other;
    std::int64_t modified_ns = 0;
};

// The stamp of the file at `path`, links followed; none when it cannot be
// examined (missing, or its metadata cannot be read).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Kind and modification time of `path`: with links followed, or of the entry
// itself (a link is then FileKind::Link).
Result<FileInfo, OsError> examine_path(const std::filesystem::path& path, bool follow_links);

// The names of a folder's entries ("." and ".." left out), in listing order.
// An entry that cannot be read ends the listing with what was read so far.
Result<std::vector<std::string>, OsError> list_folder_names(const std::filesystem::path& folder);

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
