#include "platform/folder.h"

#include "platform/os_win32.h"

namespace qel {

namespace {

// IsReparseTagNameSurrogate: the reparse point stands for another named
// entity (a symbolic link or a junction), not for data of its own.
constexpr DWORD k_name_surrogate_bit = 0x20000000;

FileMetadata metadata_from_listing(const WIN32_FIND_DATAW& found) {
    FileMetadata m;
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (found.dwReserved0 & k_name_surrogate_bit)) {
        m.kind = FileKind::Link;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        m.kind = FileKind::Folder;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) || is_reserved_device_name(found.cFileName)) {
        // A file named NUL.ibt opens the device NUL by its path.
        m.kind = FileKind::Other;
    } else {
        m.kind = FileKind::File;
    }
    m.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    m.mtime_unix_ns = unix_ns_from_file_time(win32::file_time_units(found.ftLastWriteTime));
    return m;
}

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

Result<std::vector<FolderEntry>, OsError> list_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return Err{OsError{ERROR_PATH_NOT_FOUND}};
    const std::filesystem::path pattern = folder / L"*";
    WIN32_FIND_DATAW found{};
    FindHandle find(::FindFirstFileExW(win32::system_path(pattern).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    std::vector<FolderEntry> entries;
    if (find.get() == INVALID_HANDLE_VALUE) {
        const OsError error = OsError::last();
        const DWORD attributes = ::GetFileAttributesW(win32::system_path(folder).c_str());
        // A file where the folder should be: the system says "not found" or
        // "invalid name"; POSIX says "not a folder", and so do we.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Err{OsError::of_kind(OsErrorKind::NotAFolder)};
        // An empty root folder has not even "." and "..": nothing matches.
        if (error.code == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES)
            return entries;
        return Err{error};
    }
    while (true) {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") {
            FolderEntry entry;
            entry.name = ListedName(std::filesystem::path(std::wstring(name)));
            entry.metadata = metadata_from_listing(found);
            entries.push_back(std::move(entry));
        }
        if (!::FindNextFileW(find.get(), &found)) {
            if (::GetLastError() != ERROR_NO_MORE_FILES) {
                FolderEntry failed;
                failed.error = OsError::last();
                entries.push_back(std::move(failed));
            }
            break;
        }
    }
    return entries;
}

Result<FileMetadata, OsError> file_metadata(const std::filesystem::path& path) {
    // A device: a reserved name is not opened (COM1 could block), and a
    // device's handle has no file information to read.
    const FileMetadata device{FileKind::Other, 0, std::nullopt, std::nullopt};
    if (is_reserved_device_name(path.filename().native())) return device;
    auto handle = win32::open_for_query(path);
    if (!handle) return Err{handle.error()};
    if (::GetFileType(handle->get()) != FILE_TYPE_DISK) return device;
    return win32::metadata_of(handle->get());
}

}  // namespace qel
