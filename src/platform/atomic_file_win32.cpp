#include "platform/atomic_file.h"

#include <algorithm>

#include "platform/os_win32.h"

namespace qel {

namespace {

Result<void, OsError> write_whole(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), count, &written, nullptr))
            return Err{OsError::last()};
        if (written == 0) return Err{OsError::other("failed to write whole buffer")};
        bytes.remove_prefix(written);
    }
    return Ok{};
}

}  // namespace

Result<void, OsError> create_new_file_whole(const std::filesystem::path& path,
                                            std::string_view bytes) {
    win32::Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, win32::k_share_all, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Err{OsError::last()};

    auto written = write_whole(file.get(), bytes);
    if (written && !::FlushFileBuffers(file.get())) written = Err{OsError::last()};
    if (!::CloseHandle(file.release()) && written) written = Err{OsError::last()};
    if (!written) ::DeleteFileW(path.c_str());
    return written;
}

Result<void, OsError> rename_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Err{OsError::last()};
    return Ok{};
}

// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk, and
// Windows has no flush of a folder's entries.
void sync_folder(const std::filesystem::path&) {}

Result<void, OsError> remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str())) return Err{OsError::last()};
    return Ok{};
}

std::uint64_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace qel
