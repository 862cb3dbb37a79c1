#include "platform/file.h"

#include <algorithm>

#include "platform/folder.h"
#include "platform/os_win32.h"

namespace qel {

Result<std::size_t, OsError> ReadOnlyFile::read_some(std::uint64_t offset,
                                                     std::span<std::uint8_t> out) const {
    if (!is_open()) return Err{OsError{ERROR_INVALID_HANDLE}};
    // Offsets are signed 64-bit on Windows; no file reaches further.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::size_t{0};
    // One ReadFile takes a 32-bit count; larger reads go in parts.
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(file_.get(), out.data(), count, &read, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
        return Err{OsError::last()};
    }
    return static_cast<std::size_t>(read);
}

void ReadOnlyFile::advise_sequential() const {}

Result<ReadOnlyFile, OsError> open_regular_file(const std::filesystem::path& path) {
    // A reserved device name opens a device wherever it stands (COM1 could
    // block): it is refused by its name.
    if (is_reserved_device_name(path.filename().native()))
        return Err{OsError::not_a_regular_file()};
    const std::wstring system_path = win32::system_path(path);
    ReadOnlyFile file(
        OwnedHandle(::CreateFileW(system_path.c_str(), GENERIC_READ, win32::k_share_all, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file.is_open()) return Err{win32::last_error_at(system_path)};
    if (::GetFileType(file.file_.get()) != FILE_TYPE_DISK)
        return Err{OsError::not_a_regular_file()};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.file_.get(), &size)) return Err{OsError::last()};
    file.size_ = static_cast<std::uint64_t>(size.QuadPart);
    return file;
}

}  // namespace qel
