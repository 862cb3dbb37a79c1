// Paths as UTF-8 text, for documents that store paths (the lap files'
// headers). A path whose native form is not valid Unicode has no such text
// and cannot be stored; one read back from a document is always valid UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The path as UTF-8, none when its native form is not valid Unicode.
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// The path a UTF-8 text names.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace qel
