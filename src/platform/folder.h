// Folder listing and file metadata.
//
// `list_folder` reads one folder (never its subfolders) and gives, for each
// entry, its name and the entry's own kind, size and modification time: a
// symbolic link is listed as a link, not as what it points to. The name is a
// `ListedName` (platform/listed_name.h): it becomes the entry's path again
// only through `listed_path`, which reaches the entry under that very name. On POSIX each
// entry costs one fstatat relative to the open folder; an entry that vanished
// or cannot be queried is listed with its error. On Windows the listing
// (FindFirstFileExW) carries each entry's attributes, size and last-write
// time itself; a reparse point whose tag is a name surrogate (a symbolic
// link or a junction) is a link, a reserved device name (NUL.ibt, con) is
// `Other`, and the listing gives no file identity. "." and ".." are left out.
//
// `file_metadata` follows symbolic links, so it never gives `Link`; a broken
// link has no metadata (the OS error of the failed query).
//
// `file_metadata` on Windows opens the path (links followed) and reads the
// file's information by handle, its identity included (`FileIdentity`). A device (a reserved DOS
// device name such as NUL or COM1, or a handle whose type is not a disk file) is `Other`, without
// identity; a reserved name is not even opened (COM1 could block).
//
// Modification times are u64 nanoseconds since 1970-01-01 UTC: times before
// 1970 give 0, times beyond the u64 range give 2^64-1 (platform/file_time.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "platform/file_time.h"
#include "platform/listed_name.h"
#include "platform/os_error.h"

namespace qel {

enum class FileKind : std::uint8_t { File, Folder, Link, Other };

// Which file a path leads to: equal for two paths of one file. POSIX: the
// device and inode. Windows: the volume serial number and the file id of
// 128 bits (FILE_ID_INFO) where the file system has one (ReFS ids need all
// 128); else, where the system does not give it (FAT, Wine), the volume
// serial number and 64-bit file index of BY_HANDLE_FILE_INFORMATION. A
// file system gives every one of its files the same of the two forms.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;       // the file index, or the low half of a file id
    std::uint64_t index_high = 0;  // the high half of a file id of 128 bits

    auto operator<=>(const FileIdentity&) const = default;
};

struct FileMetadata {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    // Absent only where the system reports no modification time.
    std::optional<std::uint64_t> mtime_unix_ns;
    // Absent where the query gives none (a Windows listing, a device).
    std::optional<FileIdentity> identity;
};

struct FolderEntry {
    ListedName name;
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

// True for a file name that Windows takes for a device whatever folder it
// is in: CON, PRN, AUX, NUL, COM1-9, LPT1-9 (and COM/LPT with a superscript
// 1, 2 or 3), CONIN$ and CONOUT$, in any letter case, with or without an
// extension or trailing blanks ("nul.ibt", "Con .txt"). Used by the Windows
// form; a plain function of the name, so it is tested everywhere.
bool is_reserved_device_name(std::wstring_view name);

}  // namespace qel
