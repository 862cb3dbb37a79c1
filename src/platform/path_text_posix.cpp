/*
 * POSIX forms of the path text functions: a native path is a byte string, so each conversion
 * passes the bytes through, checks them with `is_valid_utf8`, or replaces invalid bytes with
 * `utf8_lossy`.
 */
#include "platform/path_text.h"

#include "model/text.h"

namespace qel {

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (!is_valid_utf8(native)) return std::nullopt;
    return native;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string path_exact_text(const std::filesystem::path& path) { return path.native(); }

}  // namespace qel
