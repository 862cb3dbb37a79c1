// What the Windows forms of the platform sources share: the system headers,
// an owned handle, UTF-16 conversions of system texts, file times and the
// information of a file opened by its path. Included only by *_win32.cpp.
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
#include <string>
#include <string_view>
#include <utility>

#include "model/result.h"
#include "platform/folder.h"
#include "platform/os_error.h"

namespace qel::win32 {

// WSAESHUTDOWN: a write to a socket whose sending side has been shut down.
constexpr int k_socket_shut_down = 10058;

// Every process may read, write, rename and delete a file we hold open.
constexpr DWORD k_share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A kernel handle, closed when it goes out of scope. Both null and
// INVALID_HANDLE_VALUE mean none (the system's calls return one or the other).
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset() {
        if (valid()) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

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

}  // namespace qel::win32
