/*
 * POSIX half of OsError: codes are errno values, the text comes from strerror_r, and each kind
 * predicate lists the errno values it accepts.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace qel {

// The shared header writes these numbers out by hand, so compilation stops here if this system's
// errno values differ.
static_assert(OsError::k_invalid_argument == EINVAL && OsError::k_no_memory == ENOMEM);

std::string OsError::system_message() const {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    return strerror_r(code, buf, sizeof buf);
}

// The switch names every kind. The return after it covers only an enum value outside the listed
// ones.
int OsError::code_of(OsErrorKind kind) {
    switch (kind) {
        case OsErrorKind::NotFound: return ENOENT;
        case OsErrorKind::NotAFolder: return ENOTDIR;
        case OsErrorKind::IsAFolder: return EISDIR;
        case OsErrorKind::AccessDenied: return EACCES;
        case OsErrorKind::NoSpace: return ENOSPC;
        case OsErrorKind::Busy: return EBUSY;
        case OsErrorKind::TooManyOpenFiles: return EMFILE;
        case OsErrorKind::BrokenPipe: return EPIPE;
        case OsErrorKind::OutOfMemory: return ENOMEM;
        case OsErrorKind::Io: return EIO;
        case OsErrorKind::AlreadyExists: return EEXIST;
        case OsErrorKind::NotARegularFile: return EINVAL;
    }
    return EINVAL;
}

bool OsError::not_found() const { return has_code({ENOENT}); }
bool OsError::not_a_folder() const { return has_code({ENOTDIR}); }
bool OsError::is_a_folder() const { return has_code({EISDIR}); }
bool OsError::access_denied() const { return has_code({EACCES, EPERM}); }
bool OsError::no_space() const { return has_code({ENOSPC, EDQUOT}); }
bool OsError::busy() const { return has_code({EBUSY}); }
bool OsError::too_many_open_files() const { return has_code({EMFILE, ENFILE}); }
bool OsError::broken_pipe() const { return has_code({EPIPE}); }
// ENOSPC also stands for the inotify watch limit, so an ENOSPC error answers true to both no_space
// and watch_limit.
bool OsError::watch_limit() const { return has_code({ENOSPC}); }

// A value from either category is taken as an errno code and keeps the system's text. Any other
// category becomes an "other" error carrying the category's message, so all its kind predicates
// answer false.
OsError OsError::from_error_code(const std::error_code& error) {
    // Both the generic and the system category hold errno values here.
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return OsError{error.value()};
    return other(error.message());
}

// errno belongs to the last failing call only, so this must run before any other call can
// overwrite it.
OsError OsError::last() { return OsError{errno}; }

}  // namespace qel
