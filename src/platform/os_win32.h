// What the Windows forms of the platform sources share: the system headers,
// an owned handle, the form of a path for the system's calls, UTF-16
// conversions of system texts, file times and the information of a file
// opened by its path. Included only by *_win32.cpp.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/result.h"
#include "platform/folder.h"
#include "platform/os_error.h"
#include "platform/owned_handle.h"

namespace qel::win32 {

// WSAESHUTDOWN: a write to a socket whose sending side has been shut down.
constexpr int k_socket_shut_down = 10058;

// Every process may read, write, rename and delete a file we hold open.
constexpr DWORD k_share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A kernel handle, closed when it goes out of scope.
using Handle = OwnedHandle;

// The full path of `path` as the system makes it (GetFullPathNameW:
// against the current folder, "/" made "\", "." and ".." resolved, a
// name's trailing dots and spaces dropped), by text alone, whatever its
// length; none when the system cannot make it.
std::optional<std::wstring> full_path_name(const std::filesystem::path& path);

// The text under which the system's file calls get `path`: the verbatim
// form of its full path when it is too long for the call
// (platform/long_path.h).
enum class PathUse {
    Existing,   // any call on a path, the making of a file included
    NewFolder,  // CreateDirectoryW's path, whose limit is shorter
};
std::wstring system_path(const std::filesystem::path& path, PathUse use = PathUse::Existing);

// System text seen as the UTF-16 it is (wchar_t is 16 bits on Windows).
std::u16string_view utf16_view(std::wstring_view text);

// System text as UTF-8, an unpaired surrogate as U+FFFD.
std::string utf8_from_wide(std::wstring_view text);
// UTF-8 (with kept surrogates, platform/utf16.h) as system text.
std::wstring wide_from_utf8(std::string_view text);

std::uint64_t file_time_units(const FILETIME& time);

// Writes all of `bytes` to a file or pipe, in pieces of at most 1 GiB.
Result<void, OsError> write_whole(HANDLE handle, std::string_view bytes);

// Opens `path` only to query it, links followed (a folder too), with every
// share mode; flags are added to FILE_FLAG_BACKUP_SEMANTICS.
Result<Handle, OsError> open_for_query(const std::filesystem::path& path, DWORD flags = 0);

// The kind, size, last-write time and identity of an open file or folder.
Result<FileMetadata, OsError> metadata_of(HANDLE handle);

// The error of the last failed call that opened, locked, renamed onto or
// deleted `system_path` as a file. The system refuses a folder there with
// "access denied", which it also says of a file that may not be touched:
// when a folder stands at the path, the error is the folder error
// (`OsError::is_a_folder`), as POSIX's EISDIR. Every such call of the
// platform layer reports its failure through this.
OsError last_error_at(const std::wstring& system_path);

}  // namespace qel::win32
