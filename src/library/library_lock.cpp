/*
 * Takes the library lock by opening the lock file and polling a non-blocking try_lock, with pauses
 * that double up to 100 ms, until the timeout has passed on the monotonic clock.
 */
#include "library/library_lock.h"

#include <algorithm>

#include "library/library_folder.h"
#include "platform/monotonic_clock.h"

namespace qel {

namespace {

constexpr std::chrono::nanoseconds k_first_pause = std::chrono::milliseconds(2);
constexpr std::chrono::nanoseconds k_longest_pause = std::chrono::milliseconds(100);

}  // namespace

Result<LibraryLock, LibraryError> take_library_lock(const std::filesystem::path& root,
                                                    std::chrono::nanoseconds timeout) {
    std::filesystem::path path = library_lock_path(root);
    auto file = LockFile::open(path);
    if (!file) return Err{LibraryError{LibraryError::Lock{path, file.error()}}};

    const std::int64_t start = monotonic_now_ns();
    std::chrono::nanoseconds pause = k_first_pause;
    while (true) {
        auto held = file->try_lock();
        // An OS failure of the try ends the wait at once, unlike a lock held elsewhere.
        if (!held) return Err{LibraryError{LibraryError::Lock{path, held.error()}}};
        if (*held) return LibraryLock(std::move(path), std::move(*file));

        // Clamped so that elapsed time is never negative.
        const std::int64_t elapsed = std::max<std::int64_t>(0, monotonic_now_ns() - start);
        if (elapsed >= timeout.count()) {
            // The timeout is split into whole seconds and a remainder for precision: 2'500'000'000
            // ns gives 2 + 0.5 = 2.5 s.
            const double waited_s = static_cast<double>(timeout.count() / 1'000'000'000) +
                                    static_cast<double>(timeout.count() % 1'000'000'000) / 1e9;
            return Err{LibraryError{LibraryError::Locked{path, waited_s}}};
        }
        sleep_for(pause);
        // Pauses run 2, 4, 8, 16, 32, 64, then 100 ms.
        pause = std::min(pause * 2, k_longest_pause);
    }
}

}  // namespace qel
