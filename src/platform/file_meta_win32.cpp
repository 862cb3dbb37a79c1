#include "platform/file_meta.h"

#include "platform/file_time.h"
#include "platform/os_win32.h"
#include "platform/path_root.h"

namespace qel {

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

Result<void, OsError> make_folder(const std::filesystem::path& path) {
    if (!::CreateDirectoryW(win32::system_path(path, win32::PathUse::NewFolder).c_str(), nullptr))
        return Err{OsError::last()};
    return Ok{};
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    const std::size_t length = parent_length(win32::utf16_view(text));
    if (length == 0) return std::nullopt;
    return std::filesystem::path(text.substr(0, length));
}

}  // namespace file_meta_detail

std::filesystem::path absolute_or_given(const std::filesystem::path& path) {
    if (path.empty()) return path;
    // A verbatim path ("\\?\C:\...") is the user's exact name: the system
    // hands it to the file system unprocessed, so it keeps its trailing dots
    // and spaces and its ".." here too.
    if (path_root(win32::utf16_view(path.native())).prefix == PathPrefix::Verbatim) return path;
    // The system's full path takes the path as given, whatever its length
    // (its result is what users see).
    auto made = win32::full_path_name(path);
    if (!made) return path;
    std::wstring full = std::move(*made);
    // A trailing separator is dropped, except the one of a root ("C:\",
    // "\\server\share\").
    const std::size_t root = path_root(win32::utf16_view(full)).length;
    while (full.size() > root && is_separator(full.back())) full.pop_back();
    return std::filesystem::path(std::move(full));
}

}  // namespace qel
