// Windows only: a child process that runs beside the test, for the tests
// that need a second process at the same time (a lock held elsewhere, two
// imports at once, an import killed midway). The POSIX tests fork instead.
//
// The child's standard input is a pipe that the test can close (the child
// then reads its end), its standard output a pipe read line by line when
// asked for, else discarded; standard error goes to the test's own. `kill` ends it with
// TerminateProcess, as a crash or Task Manager would; the destructor kills
// a child still running and waits for it.
//
// `LockHolderProcess` is such a child: this same test program started again
// with QEL_TEST_HOLD_LOCK naming a library folder. Before any test runs it
// takes the library lock, writes "held" or "refused" on a line, and keeps
// the lock until its standard input ends, QEL_TEST_HOLD_SECONDS pass, or it
// is killed.
#pragma once

#ifdef _WIN32

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/run_qel.h"

namespace qel::test {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const EnvOverrides& env = {}, bool read_output = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    // The next line of the child's standard output (read_output), none at
    // its end.
    std::optional<std::string> read_line();
    void close_input();
    void kill();
    // Waits for the end; the exit code.
    int wait();

private:
    void* process_ = nullptr;
    void* input_ = nullptr;
    void* output_ = nullptr;
    std::string pending_;
};

// The path of the running test program.
std::string this_program();

class LockHolderProcess {
public:
    // Holds the lock of the library folder `root` until release(), kill(),
    // the end of the object or, when given, `hold` passes.
    explicit LockHolderProcess(const std::filesystem::path& root,
                               std::optional<std::chrono::seconds> hold = std::nullopt);
    bool held() const { return held_; }
    void release();
    void kill() { child_.kill(); }

private:
    ChildProcess child_;
    bool held_ = false;
};

}  // namespace qel::test

#endif
