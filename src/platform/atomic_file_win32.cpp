/*
 * Implements atomic_file.h with CreateFileW, WriteFile through win32::write_whole,
 * FlushFileBuffers, MoveFileExW and DeleteFileW. Each path is converted once to its system form,
 * which serves both the call and the path attached to its error.
 */
#include "platform/atomic_file.h"

#include "platform/os_win32.h"

namespace qel {

Result<void, OsError> create_new_file_whole(const std::filesystem::path& path,
                                            std::string_view bytes) {
    // The same wide path serves creation, the error text and the delete on failure.
    const std::wstring system_path = win32::system_path(path);
    win32::Handle file(::CreateFileW(system_path.c_str(), GENERIC_WRITE, win32::k_share_all,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Err{win32::last_error_at(system_path)};

    auto written = win32::write_whole(file.get(), bytes);
    if (written && !::FlushFileBuffers(file.get())) written = Err{OsError::last()};
    // release() hands the handle to CloseHandle so that win32::Handle does not close it again. A
    // failed close counts only when every step before it succeeded.
    if (!::CloseHandle(file.release()) && written) written = Err{OsError::last()};
    if (!written) ::DeleteFileW(system_path.c_str());
    return written;
}

Result<void, OsError> rename_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    // The error names the target, where a reader holding the file without delete sharing causes
    // access denied.
    const std::wstring target = win32::system_path(to);
    if (!::MoveFileExW(win32::system_path(from).c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Err{win32::last_error_at(target)};
    return Ok{};
}

// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk, and
// Windows has no flush of a folder's entries.
void sync_folder(const std::filesystem::path&) {}

Result<void, OsError> remove_file(const std::filesystem::path& path) {
    const std::wstring system_path = win32::system_path(path);
    if (!::DeleteFileW(system_path.c_str())) return Err{win32::last_error_at(system_path)};
    return Ok{};
}

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace qel
