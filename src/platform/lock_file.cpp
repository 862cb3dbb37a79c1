/*
 * Releases a held lock before the handle goes, on destruction and on move assignment.
 */
#include "platform/lock_file.h"

namespace qel {

LockFile::~LockFile() { unlock(); }

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        unlock();
        file_ = std::move(other.file_);
    }
    return *this;
}

}  // namespace qel
