/*
 * POSIX lock file: opened with a retry on EINTR, then locked with flock without waiting.
 */
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qel {

Result<LockFile, OsError> LockFile::open(const std::filesystem::path& path) {
    int fd;
    // A signal can interrupt open, so the call is repeated.
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err{OsError::last()};
    return LockFile(OwnedHandle(fd));
}

void LockFile::unlock() {
    if (file_.valid()) ::flock(file_.get(), LOCK_UN);
}

Result<bool, OsError> LockFile::try_lock() {
    while (true) {
        if (::flock(file_.get(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        // EWOULDBLOCK means another open file description holds the lock.
        if (errno == EWOULDBLOCK) return false;
        return Err{OsError::last()};
    }
}

}  // namespace qel
