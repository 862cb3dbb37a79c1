#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "support/special_files.h"
#include "support/win32_process.h"

namespace qel::test {

bool make_fifo(const std::filesystem::path&) { return false; }

DeviceNamedFile::DeviceNamedFile(const std::filesystem::path& path) {
    // Not std::filesystem::absolute: GetFullPathNameW turns NUL.ibt into \\.\NUL.
    std::filesystem::path full = path.is_absolute() ? path : std::filesystem::current_path() / path;
    long_path_ = L"\\\\?\\" + full.make_preferred().wstring();
    HANDLE h = ::CreateFileW(long_path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    made_ = ::WriteFile(h, "x", 1, &written, nullptr) != 0;
    ::CloseHandle(h);
}

DeviceNamedFile::~DeviceNamedFile() { ::DeleteFileW(long_path_.c_str()); }

bool set_modified_ago(const std::filesystem::path& path, std::chrono::nanoseconds age) {
    // FILETIME: 100 ns units since 1601-01-01.
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) -
        age.count() / 100;
    const FILETIME at{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    // Opening the reparse point itself sets a link's own time; the backup
    // flag lets folders be opened.
    HANDLE h = ::CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::SetFileTime(h, nullptr, &at, &at) != 0;
    ::CloseHandle(h);
    return ok;
}

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder) {
    std::error_code ec;
    if (folder) {
        std::filesystem::create_directory_symlink(target, link, ec);
    } else {
        std::filesystem::create_symlink(target, link, ec);
    }
    return !ec;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    // Both the process environment and the C runtime's copy, which getenv
    // reads.
    ::SetEnvironmentVariableW(widen(name).c_str(), value ? widen(*value).c_str() : nullptr);
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace qel::test
