/*
 * Holds the platform-independent parts of OsError. A message prefers the program's own text, then
 * the not-regular-file text in the chosen language, then the system's text with the code. Every
 * kind predicate goes through `has_code`, which turns down made-up and not-regular-file errors
 * before it compares codes.
 */
#include "platform/os_error.h"

#include <algorithm>

namespace qel {

std::string OsError::message() const { return message_in(shared_language_value()); }

std::string OsError::message_in(Language lang) const {
    if (!text.empty()) return text;
    if (not_regular_file)
        return lang == Language::Pl ? "nie jest zwykłym plikiem" : "not a regular file";
    return system_message() + " (os error " + std::to_string(code) + ")";
}

bool OsError::has_code(std::initializer_list<int> codes) const {
    return text.empty() && !not_regular_file &&
           std::find(codes.begin(), codes.end(), code) != codes.end();
}

OsError OsError::of_kind(OsErrorKind kind) {
    if (kind == OsErrorKind::NotARegularFile) return not_a_regular_file();
    return OsError{code_of(kind)};
}

OsError OsError::other(std::string text) {
    OsError e;
    e.text = std::move(text);
    return e;
}

OsError OsError::not_a_regular_file() {
    // It still carries the invalid-argument code, so `==` and `code` see that value, but the flag
    // makes every kind predicate answer false.
    OsError e{k_invalid_argument};
    e.not_regular_file = true;
    return e;
}

OsError OsError::no_memory() { return OsError{k_no_memory}; }

bool OsError::out_of_memory() const { return has_code({k_no_memory}); }

}  // namespace qel
