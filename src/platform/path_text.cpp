#include "platform/path_text.h"

#include "model/text.h"

namespace qel {

// POSIX form: a native path is a byte string, stored as it is when it is
// valid UTF-8.
std::optional<std::string> path_utf8(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (!is_valid_utf8(native)) return std::nullopt;
    return native;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

}  // namespace qel
