/*
 * Forks a child that takes the library lock of root and holds it until the parent closes its end
 * of the go pipe. The ready pipe carries one byte back, 'y' or 'n', telling whether the lock was
 * taken.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "library/library_lock.h"

namespace qel::test {

LockHolder::LockHolder(const std::filesystem::path& root) {
    // Close-on-exec: a program that the test starts meanwhile must not keep
    // the release pipe open.
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        auto lock = take_library_lock(root, std::chrono::seconds(1));
        char byte = lock.ok() ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(go[0], &byte, 1);  // returns when the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    release_fd_ = go[1];
    char byte = 0;
    // A lock counts as held only when fork succeeded and the child answered 'y'. A child that died
    // before writing gives end of file and counts as not held.
    held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
}

LockHolder::~LockHolder() { release(); }

void LockHolder::release() {
    if (release_fd_ >= 0) ::close(release_fd_);
    release_fd_ = -1;
    // Reaps the child; after kill() this still closes the pipe and waits for the killed process.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void LockHolder::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

}  // namespace qel::test
