// Folder listing and file metadata.
//
// `list_folder` reads one folder (never its subfolders) and gives, for each
// entry, its name and the entry's own kind, size and modification time: a
// symbolic link is listed as a link, not as what it points to. On POSIX each
// entry costs one fstatat relative to the open folder; an entry that vanished
// or cannot be queried is listed with its error. On Windows the listing
// (FindFirstFileExW) carries each entry's attributes, size and last-write
// time itself; a reparse point whose tag is a name surrogate (a symbolic
// link or a junction) is a link, and the listing gives no file identity
// (`device` and `inode` are 0). "." and ".." are left out.
//
// `file_metadata` follows symbolic links, so it never gives `Link`; a broken
// link has no metadata (the OS error of the failed query).
//
// `file_metadata` on Windows opens the path (links followed) and reads the
// file's information by handle: the volume serial number and file index are
// its identity.
//
// Modification times are u64 nanoseconds since 1970-01-01 UTC: times before
// 1970 give 0, times beyond the u64 range give 2^64-1 (platform/file_time.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "model/result.h"
#include "platform/file_time.h"
#include "platform/os_error.h"

namespace qel {

enum class FileKind : std::uint8_t { File, Folder, Link, Other };

struct FileMetadata {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    // Absent only where the system reports no modification time.
    std::optional<std::uint64_t> mtime_unix_ns;
    // The file's identity on this system: equal for two paths of one file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct FolderEntry {
    std::filesystem::path name;
    // Set when the entry could not be queried; `metadata` is then meaningless.
    std::optional<OsError> error;
    FileMetadata metadata;
};

// True where listing a folder queries each entry's metadata afresh (POSIX:
// one fstatat per entry), so that the listing's data is as current as a
// separate metadata query made just after it. (Listings that come from a
// folder's own records, as on Windows, may lag behind a file being written.)
#ifdef _WIN32
inline constexpr bool k_listing_queries_metadata = false;
#else
inline constexpr bool k_listing_queries_metadata = true;
#endif

// True where the file system takes names that differ only in ASCII letter
// case for one name (Windows), so a file opened by one spelling may be
// listed under another.
#ifdef _WIN32
inline constexpr bool k_names_ignore_ascii_case = true;
#else
inline constexpr bool k_names_ignore_ascii_case = false;
#endif

// The entries of a folder in the order the system lists them; an error when
// the folder cannot be opened for listing. A read error in the middle of the
// listing ends it with one entry that carries the error.
Result<std::vector<FolderEntry>, OsError> list_folder(const std::filesystem::path& folder);

// Metadata of a path, links followed.
Result<FileMetadata, OsError> file_metadata(const std::filesystem::path& path);

}  // namespace qel
