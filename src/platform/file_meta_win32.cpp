#include "platform/file_meta.h"

#include "platform/file_time.h"
#include "platform/os_win32.h"

namespace qel {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::optional<FileVersion> file_version(const std::filesystem::path& path) {
    auto handle = win32::open_for_query(path);
    if (!handle) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle->get(), &info)) return std::nullopt;
    return FileVersion{
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        signed_unix_ns_from_file_time(win32::file_time_units(info.ftLastWriteTime)),
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace file_meta_detail {

static_assert(k_no_path == ERROR_PATH_NOT_FOUND && k_already_exists == ERROR_ALREADY_EXISTS);

Result<void, OsError> make_folder(const std::filesystem::path& path) {
    if (!::CreateDirectoryW(win32::system_path(path, win32::PathUse::NewFolder).c_str(), nullptr))
        return Err{OsError::last()};
    return Ok{};
}

}  // namespace file_meta_detail

std::filesystem::path absolute_or_given(const std::filesystem::path& path) {
    if (path.empty()) return path;
    // GetFullPathNameW resolves "." and ".." by text and makes every
    // separator a backslash; it does not touch the disk, so it takes the
    // path as given, whatever its length (its result is what users see).
    std::wstring full(MAX_PATH, L'\0');
    while (true) {
        const DWORD needed =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (needed == 0) return path;
        if (needed < full.size()) {
            full.resize(needed);
            break;
        }
        full.resize(needed);
    }
    // A trailing separator is dropped, except the one of a root ("C:\").
    while (full.size() > 1 && is_separator(full.back()) && full[full.size() - 2] != L':' &&
           !is_separator(full[full.size() - 2]))
        full.pop_back();
    return std::filesystem::path(std::move(full));
}

}  // namespace qel
