#include "platform/file_meta.h"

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
    // 100 ns units since 1601 to nanoseconds since 1970 (negative before).
    constexpr std::int64_t k_units_to_1970 = 116'444'736'000'000'000;
    const auto units = static_cast<std::int64_t>(win32::file_time_units(info.ftLastWriteTime));
    return FileVersion{
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        (units - k_units_to_1970) * 100,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Result<void, OsError> create_folders(const std::filesystem::path& path) {
    if (path.empty()) return Err{OsError{ERROR_PATH_NOT_FOUND}};
    const auto is_folder = [&path] {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    // Links followed: a link to a folder is a folder.
    if (auto handle = win32::open_for_query(path)) {
        auto metadata = win32::metadata_of(handle->get());
        if (metadata && metadata->kind == FileKind::Folder) return Ok{};
        return Err{OsError{ERROR_ALREADY_EXISTS}};
    }
    const auto parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        auto made = create_folders(parent);
        if (!made) return made;
    }
    if (::CreateDirectoryW(path.c_str(), nullptr)) return Ok{};
    const OsError error = OsError::last();
    // Another process may have made it meanwhile.
    if (error.code == ERROR_ALREADY_EXISTS && is_folder()) return Ok{};
    return Err{error};
}

std::filesystem::path absolute_or_given(const std::filesystem::path& path) {
    if (path.empty()) return path;
    // GetFullPathNameW resolves "." and ".." by text and makes every
    // separator a backslash; it does not touch the disk.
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
