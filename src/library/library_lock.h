// LibraryLock: the held lock of a library folder, the one lock between the
// processes that use the library. Every change of index.json, settings.json or
// the set of .lap files is made while holding it; readers take none.
//
// The lock lives on <library>/index.lock, created when missing and never
// truncated or deleted; only the lock on it counts, never its presence. It is
// exclusive and belongs to the open file, so a second take in the same
// process waits like another process would. Taking it tries at once, then
// after pauses of 2, 4, 8, 16, 32, 64 and then 100 ms each (monotonic clock)
// until the timeout has passed; the last try may come up to one pause after
// the timeout. Dropping the guard releases the lock; the process ending
// releases it too.
#pragma once

#include <chrono>
#include <filesystem>

#include "library/library_error.h"
#include "model/result.h"
#include "platform/lock_file.h"

namespace qel {

// For opening a library whose index must be rebuilt, committing an import
// batch and the commands that change the library.
inline constexpr std::chrono::nanoseconds k_library_lock_timeout = std::chrono::seconds(10);
// For marking the source of a damaged lap to be read again.
inline constexpr std::chrono::nanoseconds k_damaged_lap_lock_timeout = std::chrono::seconds(2);

class LibraryLock {
public:
    const std::filesystem::path& path() const { return path_; }

private:
    friend Result<LibraryLock, LibraryError> take_library_lock(const std::filesystem::path&,
                                                               std::chrono::nanoseconds);
    LibraryLock(std::filesystem::path path, LockFile file)
        : path_(std::move(path)), file_(std::move(file)) {}

    std::filesystem::path path_;
    LockFile file_;  // holds the lock; released and closed when dropped
};

// Locked (index.lock path, the timeout in seconds) when another holder keeps
// the lock for the whole timeout; Lock (path, OS error) for any other failure.
Result<LibraryLock, LibraryError> take_library_lock(const std::filesystem::path& root,
                                                    std::chrono::nanoseconds timeout);

}  // namespace qel
