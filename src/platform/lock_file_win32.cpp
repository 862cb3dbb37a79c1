#include "platform/lock_file.h"

#include <utility>

#include "platform/os_win32.h"

namespace qel {

Result<LockFile, OsError> LockFile::open(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, win32::k_share_all,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Err{OsError::last()};
    return LockFile(handle);
}

LockFile::LockFile(LockFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      locked_(std::exchange(other.locked_, false)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

LockFile::~LockFile() { release(); }

void LockFile::release() {
    if (!handle_) return;
    // Failures are ignored: closing the handle drops the lock in any case.
    if (locked_ && ::UnlockFile(handle_, 0, 0, MAXDWORD, MAXDWORD))
        ::UnlockFile(handle_, 0, 0, MAXDWORD, MAXDWORD);
    ::CloseHandle(handle_);
    handle_ = nullptr;
    locked_ = false;
}

Result<bool, OsError> LockFile::try_lock() {
    OVERLAPPED whole{};  // offset 0, no event
    if (::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
        locked_ = true;
        return true;
    }
    if (::GetLastError() == ERROR_LOCK_VIOLATION) return false;
    return Err{OsError::last()};
}

}  // namespace qel
