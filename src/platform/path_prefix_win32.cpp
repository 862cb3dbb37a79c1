#include "platform/path_prefix.h"

#include <string>
#include <string_view>

#include "platform/os_win32.h"
#include "platform/path_root.h"

namespace qel {

std::filesystem::path without_device_prefix(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    const PathRoot root = path_root(win32::utf16_view(text));
    if (root.prefix == PathPrefix::None) return path;
    // A drive and its root: \\?\C:\x is C:\x.
    if (root.kind == PathRootKind::Drive)
        return std::filesystem::path(text.substr(root.prefix_length));
    // A share: \\?\UNC\server\share\x is \\server\share\x.
    if (root.kind == PathRootKind::Share)
        return std::filesystem::path(L"\\\\" + text.substr(root.prefix_length));
    return path;
}

}  // namespace qel
