// Another process holding the library lock of a folder for as long as the
// test wants: from the construction (held() tells whether it got the lock)
// until release(), kill() or the end of the object. The test lets the lock
// go when it has seen what it waits for, never after a set time, so a busy
// machine cannot make the holder let go too early.
//
// POSIX: a child forked from the test program (lock_holder_posix.cpp), told
// to let go by the end of a pipe. Windows, which has no fork: this same
// test program started again (LockHolderProcess, support/child_process.h).
#pragma once

#include <filesystem>

#ifdef _WIN32
#include "support/child_process.h"
#else
#include <sys/types.h>
#endif

namespace qel::test {

#ifdef _WIN32
using LockHolder = LockHolderProcess;
#else
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& root);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }
    // Lets the lock go and waits for the holder's end.
    void release();
    // Ends the holder as a crash would (SIGKILL); release() then waits for it.
    void kill();

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool held_ = false;
};
#endif

}  // namespace qel::test
