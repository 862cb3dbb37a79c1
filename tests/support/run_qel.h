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
// Two forms: run_qel_posix.cpp (posix_spawn, the pipes drained with poll)
// and run_qel_win32.cpp (CreateProcessW with a command line quoted by the
// rules that CommandLineToArgvW and the C runtime undo, the pipes drained by
// one thread each). On Windows the test programs sit beside qel.exe and run
// the one there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
