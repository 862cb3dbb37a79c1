/*
 * Opens or creates the lock file with CreateFileW, then locks its whole byte range through the
 * handle with LockFileEx, failing at once when another holder has it.
 */
#include "platform/lock_file.h"

#include "platform/os_win32.h"

namespace qel {

Result<LockFile, OsError> LockFile::open(const std::filesystem::path& path) {
    const std::wstring system_path = win32::system_path(path);
    OwnedHandle file(::CreateFileW(system_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   win32::k_share_all, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    if (!file.valid()) return Err{win32::last_error_at(system_path)};
    return LockFile(std::move(file));
}

void LockFile::unlock() {
    // MAXDWORD as both low and high length covers every byte offset from 0, the same range
    // try_lock locks.
    if (file_.valid() && ::UnlockFile(file_.get(), 0, 0, MAXDWORD, MAXDWORD))
        ::UnlockFile(file_.get(), 0, 0, MAXDWORD, MAXDWORD);
}

Result<bool, OsError> LockFile::try_lock() {
    OVERLAPPED whole{};  // offset 0, no event
    if (::LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole))
        return true;
    // Only a lock violation counts as another holder; any other failure is returned as an error.
    if (::GetLastError() == ERROR_LOCK_VIOLATION) return false;
    return Err{OsError::last()};
}

}  // namespace qel
