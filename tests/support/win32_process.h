// Windows only: UTF-8 and UTF-16 conversions, the system's error text and
// starting a child process with pipes, shared by the Windows forms of the
// test support.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

#include "support/run_qel.h"

namespace qel::test {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// GetLastError's code and text.
std::string last_error_text();

// The environment block for CreateProcessW: this process's environment
// changed by `overrides` (child_environment), sorted, doubly NUL-ended.
std::wstring environment_block(const EnvOverrides& overrides);

// The parent's ends of a started child: its process handle and the pipes
// to its standard input and from its standard output and error (null when
// not asked for: standard output then goes to NUL, standard error to the
// test's own).
struct StartedChild {
    void* process = nullptr;
    void* input = nullptr;
    void* output = nullptr;
    void* error = nullptr;
};

// CreateProcessW, tried again a few times, after a short pause, when it
// fails with the system's "internal error" (1359): Wine gives that when the
// new process dies while it is being set up (seen now and then on a loaded
// machine), which says nothing of the program started. Any other failure
// is returned at once. The arguments are CreateProcessW's own.
bool create_process(wchar_t* command_line, bool inherit_handles, unsigned long flags,
                    void* environment, const wchar_t* cwd, void* startup_info,
                    void* process_info);

// Starts `program` with `args` (quoted by quote_argument) and the
// environment `env`, in the folder `cwd` (empty: this process's); false with
// `why` set when it cannot be started.
bool start_child(const std::string& program, const std::vector<std::string>& args,
                 const EnvOverrides& env, const std::string& cwd, bool capture_output,
                 bool capture_error, StartedChild& child, std::string& why);

}  // namespace qel::test

#endif
