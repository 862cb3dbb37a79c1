// Runs a program (normally the built qel) as a child process and captures
// its exit code, standard output and standard error, optionally feeding it
// standard input. Used by the end-to-end tests.
//
// The child gets this process's environment with the given overrides: a
// name with a value is set, a name with nullopt is removed. QEL_LANG is
// removed unless an override names it, so a language set in the shell that
// runs the tests cannot change their results. Both outputs are drained
// together, so a child that fills one pipe never blocks; a child still
// running after the time limit is killed.
//
// `RunningProgram` starts one in the background instead: the test reads
// its standard output line by line as it comes and acts on what it sees (a
// file has been imported, an attempt has failed), so it waits for events,
// never for a time.
//
// Two forms: run_qel_posix.cpp (posix_spawn, the pipes drained with poll)
// and run_qel_win32.cpp (CreateProcessW with a command line quoted by the
// rules that CommandLineToArgvW and the C runtime undo, the pipes drained by
// one thread each). On Windows the test programs sit beside qel.exe and run
// the one there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

struct RunOutput {
    // The exit status, or 128 + the signal number when a signal ended it
    // (POSIX); the process exit code (Windows).
    int exit_code = -1;
    std::string out;
    std::string err;
    // The child ran past the time limit and was killed.
    bool timed_out = false;
    // The most memory the child held resident at once, in KiB (POSIX, from
    // wait4; `run_program` alone); 0 where it is not known.
    std::uint64_t peak_memory_kib = 0;
};

using EnvOverrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The environment change that runs qel in Polish.
inline const EnvOverrides k_polish{{"QEL_LANG", "pl"}};

struct RunOptions {
    EnvOverrides env;
    std::optional<std::string> stdin_text;  // nullopt: an empty standard input
    std::string cwd;                        // empty: the test's own folder
    double timeout_s = 60.0;
};

// Runs `program` with `args` (not counting the program itself). Fails the
// current test (and returns exit_code -1) when the child cannot be started.
RunOutput run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// A program running in the background with an empty standard input, both
// outputs drained by threads of their own. A child still running at
// `options.timeout_s` after its start (a hang) is killed, and so is one
// still running when the object ends.
class RunningProgram {
public:
    // Fails the current test when the program cannot be started.
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    using LineTest = std::function<bool(const std::string&)>;
    // Waits for the first line of standard output, after the line that the
    // previous call returned, that `wanted` accepts; the line without its
    // line end. None when the output ends first (the program has ended) or
    // the time limit passes.
    std::optional<std::string> next_line(const LineTest& wanted);
    // The same for standard error.
    std::optional<std::string> next_error_line(const LineTest& wanted);
    // Whether the program has ended, without waiting.
    bool ended();
    // Waits for the end: the exit code and both outputs whole.
    RunOutput finish();

private:
    // The system's side: run_qel_posix.cpp, run_qel_win32.cpp.
    struct Process;
    static std::shared_ptr<Process> start(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const RunOptions& options);
    // Reads some bytes of standard output (`out`) or error; 0 at the end.
    static std::size_t read_some(Process& process, bool out, char* buffer, std::size_t size);
    // Whether the process has ended by `until`.
    static bool wait_until(Process& process, std::chrono::steady_clock::time_point until);
    static void kill(Process& process);
    static int exit_code(Process& process);

    void drain(bool out);
    std::optional<std::string> next_line_of(bool out, const LineTest& wanted);

    std::shared_ptr<Process> process_;
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable changed_;
    RunOutput output_;
    bool out_ended_ = false, err_ended_ = false;
    // Where the next line search starts in each output.
    std::size_t out_searched_to_ = 0, err_searched_to_ = 0;
    bool finished_ = false;
    std::thread out_reader_, err_reader_;
};

// Runs `program` with `args` and reads its standard output only up to the
// end of the first line, then closes it, as `| head -n1` does: the program
// writes on into a pipe whose reader is gone. `out` is that first line.
// POSIX: a bash pipeline with pipefail; Windows: the test closes its end of
// the pipe itself.
RunOutput run_reading_first_line(const std::string& program, const std::vector<std::string>& args);

// The environment of a child: `current` ("NAME=value" entries) without
// QEL_LANG and the overridden names, then the overrides that set a value.
// Names compare as the system compares them (ignoring case on Windows).
std::vector<std::string> child_environment(const std::vector<std::string>& current,
                                           const EnvOverrides& overrides);

#ifdef _WIN32
// The path of the program `name` in the folder of the running test program.
std::string program_beside_tests(const std::string& name);

// One argument quoted for a Windows command line, so that the C runtime
// and CommandLineToArgvW give it back unchanged.
std::wstring quote_argument(const std::wstring& arg);
#endif

#if defined(QEL_BINARY_NAME) && !defined(QEL_BINARY)
#define QEL_BINARY ::qel::test::program_beside_tests(QEL_BINARY_NAME)
#endif

// The whole content of a file as bytes (empty when it cannot be read).
std::string read_text(const std::filesystem::path& path);

// `text` as it stands between the quotes of a JSON string: backslashes and
// quotes escaped (a Windows path is full of backslashes).
std::string json_escaped(const std::string& text);

// An absolute path that need not exist, written once for both systems:
// `posix_form` ("/gone/a.ibt") as it is on POSIX; on Windows on drive C:
// with backslashes ("C:\gone\a.ibt"), since a path from "/" is relative to
// the current drive there.
std::string absolute_text(std::string_view posix_form);

// Exit code, standard output and standard error in one text, for failure
// messages of the end-to-end tests.
std::string run_text(const RunOutput& r);

#ifdef QEL_BINARY
// Runs the built qel.
inline RunOutput run_qel(const std::vector<std::string>& args, const EnvOverrides& env = {},
                         const std::optional<std::string>& stdin_text = std::nullopt) {
    return run_program(QEL_BINARY, args, RunOptions{env, stdin_text, {}, 60.0});
}
inline RunOutput run_qel(const RunOptions& options, const std::vector<std::string>& args) {
    return run_program(QEL_BINARY, args, options);
}
#endif

}  // namespace qel::test
