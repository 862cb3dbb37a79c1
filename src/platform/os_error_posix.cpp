#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace qel {

std::string OsError::message() const {
    if (!text.empty()) return text;
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

bool OsError::broken_pipe() const { return text.empty() && code == EPIPE; }

bool OsError::not_found() const { return text.empty() && code == ENOENT; }

OsError OsError::last() { return OsError{errno}; }

}  // namespace qel
