#include "platform/path_prefix.h"

namespace qel {

// A POSIX path has no device prefix: "\\?\C:\x" is a relative file name.
std::filesystem::path without_device_prefix(const std::filesystem::path& path) { return path; }

}  // namespace qel
