#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace qel {

std::string OsError::message() const { return message_in(shared_language_value()); }

std::string OsError::message_in(Language lang) const {
    if (!text.empty()) return text;
    if (not_regular_file)
        return lang == Language::Pl ? "nie jest zwykłym plikiem" : "not a regular file";
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* system_text = strerror_r(code, buf, sizeof buf);
    return std::string(system_text) + " (os error " + std::to_string(code) + ")";
}

bool OsError::broken_pipe() const { return text.empty() && code == EPIPE; }

bool OsError::not_found() const { return text.empty() && code == ENOENT; }

bool OsError::out_of_memory() const { return text.empty() && code == ENOMEM; }

OsError OsError::last() { return OsError{errno}; }

OsError OsError::other(std::string text) {
    OsError e;
    e.text = std::move(text);
    return e;
}

OsError OsError::not_a_regular_file() {
    OsError e{EINVAL};
    e.not_regular_file = true;
    return e;
}

OsError OsError::no_memory() { return OsError{ENOMEM}; }

}  // namespace qel
