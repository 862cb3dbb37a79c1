/*
 * POSIX forms of the process facilities: arguments are argv's bytes from index 1, the environment
 * comes from getenv, and `write_all` repeats write until every byte is out.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace qel {

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

Result<void, OsError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            return Err{OsError::last()};
        }
        // A write of zero bytes would otherwise repeat forever.
        if (n == 0) return Err{OsError::other("failed to write whole buffer")};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Ok{};
}

}  // namespace qel
