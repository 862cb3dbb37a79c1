// Process-level facilities: start-up settings, the environment, raw writes
// to the standard streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"
#include "platform/os_error.h"

namespace qel {

// Called first in main: a closed pipe must show up as EPIPE on the write,
// never as a signal that kills the process.
void ignore_sigpipe();

// The value of an environment variable as bytes; empty when unset.
std::optional<std::string> get_env(const char* name);

// Writes every byte to the file descriptor (retrying short writes and EINTR).
Result<void, OsError> write_all(int fd, std::string_view bytes);

constexpr int k_stdout_fd = 1;
constexpr int k_stderr_fd = 2;

}  // namespace qel
