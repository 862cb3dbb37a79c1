// Process-level facilities: start-up settings, the command line, the
// environment, raw writes to the standard streams.
//
// Windows form: the arguments come from the wide command line
// (GetCommandLineW, split by platform/command_line_split.h), the environment
// from GetEnvironmentVariableW; both are UTF-16 and become UTF-8, an
// unpaired surrogate of an argument in its kept form (platform/utf16.h) so
// that a path keeps its exact name, one of an environment value as U+FFFD.
// A write to a console goes through WriteConsoleW as UTF-16, whatever the
// console's code page, with characters kept whole across writes (a UTF-8
// sequence cut at the end of one write is completed by the next); a write to
// anything else (a file, a pipe) gets the UTF-8 bytes unchanged. A closed
// reader shows up as an error for which `OsError::broken_pipe` holds; there
// is no signal to ignore.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "platform/os_error.h"

namespace qel {

// Called first in main: a closed pipe must show up as EPIPE on the write,
// never as a signal that kills the process.
void ignore_sigpipe();

// The process's arguments without the program's own path, as UTF-8 (on
// POSIX the bytes of argv as they are; on Windows `argc` and `argv` are not
// used).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The value of an environment variable as bytes; empty when unset.
std::optional<std::string> get_env(const char* name);

// Writes every byte to the file descriptor (retrying short writes and EINTR;
// a write of 0 bytes is the error "failed to write whole buffer"). On POSIX
// any descriptor, the library's new files too; on Windows only the standard
// output and error.
Result<void, OsError> write_all(int fd, std::string_view bytes);

constexpr int k_stdout_fd = 1;
constexpr int k_stderr_fd = 2;

}  // namespace qel
