/*
 * Holds the system-independent parts of the special-file helpers: the verbatim path form, removal
 * of exactly named files, and the non-Unicode path.
 */
#include "support/special_files.h"

#include <system_error>

#include "platform/path_text.h"

namespace qel::test {

std::string exact_form(const std::string& absolute) {
#ifdef _WIN32
    return "\\\\?\\" + absolute;
#else
    return absolute;
#endif
}

// Removes the newest path first, so anything made inside a folder goes before that folder. The
// error_code overload keeps a failed removal from throwing out of the destructor.
ExactNames::~ExactNames() {
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
        std::error_code ec;
        std::filesystem::remove(path_from_utf8(*it), ec);
    }
}

// Records the text just as it is given, so the caller must pass the exact_form text for the
// removal to reach the name.
std::string ExactNames::operator()(const std::string& path) {
    paths_.push_back(path);
    return path;
}

std::filesystem::path not_unicode_path(std::string_view before, std::string_view after) {
#ifdef _WIN32
    // The generalized UTF-8 form of U+D800, which path_from_utf8 takes back.
    constexpr std::string_view k_unit = "\xed\xa0\x80";
#else
    constexpr std::string_view k_unit = "\xff";
#endif
    return path_from_utf8(std::string(before) + std::string(k_unit) + std::string(after));
}

}  // namespace qel::test
