/*
 * Implements the Windows helpers that the win32 platform sources share. These are: making a path's
 * system form through GetFullPathNameW and `long_path_form`; UTF-8 and UTF-16 conversions that
 * read wchar_t as char16_t; whole-buffer writes; and opening a path for queries and reading its
 * kind, size, write time and identity from the handle. `open_for_query` goes through
 * `system_path`, so a long path reaches CreateFileW in verbatim form. `metadata_of` falls back
 * from the 128-bit file id to the volume serial number and file index.
 */
#include "platform/os_win32.h"

#include <algorithm>
#include <cstring>

#include "platform/long_path.h"
#include "platform/utf16.h"

namespace qel::win32 {

std::u16string_view utf16_view(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

namespace {

// The file id of 128 bits where the file system has one, else the volume
// serial number and file index already read into `info`.
FileIdentity identity_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
    FILE_ID_INFO id{};
    // The call with FileIdInfo can fail where the file system has no 128-bit ids. The 64-bit index
    // already in `info` is then used, with the volume serial number in both cases.
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t halves[2];
        static_assert(sizeof halves == sizeof id.FileId.Identifier);
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);  // little-endian
        return FileIdentity{id.VolumeSerialNumber, halves[0], halves[1]};
    }
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<std::wstring> full_path_name(const std::filesystem::path& path) {
    // Starts with MAX_PATH characters. If that is too small, the call returns the size it needs
    // counting the null, and the loop resizes and retries. Example: a 299-character result needs a
    // second try with 300. On success the call returns the length without the null.
    std::wstring full(MAX_PATH, L'\0');
    while (true) {
        const DWORD needed =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        // Zero means the system could not make a full path; `long_path_form` then keeps the given
        // text.
        if (needed == 0) return std::nullopt;
        if (needed < full.size()) {
            full.resize(needed);
            return full;
        }
        full.resize(needed);  // too small: `needed` counts the terminating null
    }
}

std::wstring system_path(const std::filesystem::path& path, PathUse use) {
    const std::u16string form = long_path_form(
        utf16_view(path.native()),
        [&path](std::u16string_view) -> std::optional<std::u16string> {
            const auto full = full_path_name(path);
            if (!full) return std::nullopt;
            return std::u16string(full->begin(), full->end());
        },
        use == PathUse::NewFolder ? k_max_new_folder_path : k_max_path);
    return std::wstring(form.begin(), form.end());
}

Result<void, OsError> write_whole(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so each piece is capped at 1 GiB.
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), count, &written, nullptr))
            return Err{OsError::last()};
        // A write that reports zero bytes would make the loop spin forever, so it ends with an
        // error instead.
        if (written == 0) return Err{OsError::other("failed to write whole buffer")};
        bytes.remove_prefix(written);
    }
    return Ok{};
}

std::string utf8_from_wide(std::wstring_view text) {
    return utf8_from_utf16({reinterpret_cast<const char16_t*>(text.data()), text.size()},
                           UnpairedSurrogate::Replace);
}

std::wstring wide_from_utf8(std::string_view text) {
    const std::u16string wide = utf16_from_utf8(text);
    return std::wstring(wide.begin(), wide.end());
}

std::uint64_t file_time_units(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

Result<Handle, OsError> open_for_query(const std::filesystem::path& path, DWORD flags) {
    // Access 0 only queries the file. FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder
    // too.
    Handle handle(::CreateFileW(system_path(path).c_str(), 0, k_share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
    if (!handle.valid()) return Err{OsError::last()};
    return handle;
}

Result<FileMetadata, OsError> metadata_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return Err{OsError::last()};
    FileMetadata m;
    // The folder bit is tested first. After that only a disk file counts as File; pipes, consoles
    // and character devices become Other.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        m.kind = FileKind::Folder;
    } else if (::GetFileType(handle) == FILE_TYPE_DISK) {
        m.kind = FileKind::File;
    } else {
        m.kind = FileKind::Other;
    }
    m.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // FILETIME splits its 100 ns count since 1601 into two 32-bit halves, joined here into one
    // number before conversion.
    m.mtime_unix_ns = unix_ns_from_file_time(file_time_units(info.ftLastWriteTime));
    m.identity = identity_of(handle, info);
    return m;
}

}  // namespace qel::win32
