// LockFile: an open lock file holding (or trying for) an exclusive,
// whole-file advisory lock that other processes see.
//
// POSIX form: the file is opened read-write, created with mode 0644 when
// missing and never truncated (its content is never used); the lock is
// flock(LOCK_EX | LOCK_NB), which belongs to this open file description, so
// a second LockFile of the same path in the same process conflicts with the
// first exactly as another process would. fcntl record locks are never used:
// they would be dropped by any close of the file anywhere in the process.
// Dropping it releases the lock with LOCK_UN and closes the file. A folder
// at the path fails the open with the folder error (`is_a_folder`) on both
// systems.
//
// Windows form: CreateFileW(OPEN_ALWAYS) for reading and writing with the
// share modes read, write and delete; the lock is LockFileEx with
// LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY over the whole possible
// byte range, which belongs to the handle (a second handle in the same
// process conflicts too); ERROR_LOCK_VIOLATION means another holder.
// Dropping it unlocks the range with UnlockFile, once more when that
// succeeded, and closes the handle; the system releases the lock of a
// process that ends in any way.
#pragma once

#include <filesystem>

#include "model/result.h"
#include "platform/os_error.h"
#include "platform/owned_handle.h"

namespace qel {

class LockFile {
public:
    // Opens (creating when missing) the lock file; does not lock it.
    static Result<LockFile, OsError> open(const std::filesystem::path& path);

    // The lock is released before the file is closed: in the destructor and
    // when another lock file is moved into this one.
    ~LockFile();
    LockFile(LockFile&& other) noexcept = default;
    LockFile& operator=(LockFile&& other) noexcept;

    // One attempt without waiting: true when the lock is now held, false when
    // another holder has it; any other failure is an error.
    Result<bool, OsError> try_lock();

private:
    explicit LockFile(OwnedHandle file) : file_(std::move(file)) {}
    // Releases a lock held through this file, if any (failures ignored:
    // closing the file drops the lock in any case).
    void unlock();

    OwnedHandle file_;
};

}  // namespace qel
