#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace qel {

static_assert(OsError::k_invalid_argument == EINVAL && OsError::k_no_memory == ENOMEM);

std::string OsError::system_message() const {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    return strerror_r(code, buf, sizeof buf);
}

bool OsError::broken_pipe() const { return text.empty() && code == EPIPE; }

bool OsError::not_found() const { return text.empty() && code == ENOENT; }

OsError OsError::last() { return OsError{errno}; }

}  // namespace qel
