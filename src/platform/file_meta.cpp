#include "platform/file_meta.h"

namespace qel {

using file_meta_detail::PathKind;

Result<void, OsError> create_folders(const std::filesystem::path& path) {
    if (path.empty()) return Err{OsError{file_meta_detail::k_no_path}};
    switch (file_meta_detail::path_kind(path)) {
        case PathKind::Folder: return Ok{};
        case PathKind::Other: return Err{OsError{file_meta_detail::k_already_exists}};
        case PathKind::Missing: break;
    }
    const auto parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        auto made = create_folders(parent);
        if (!made) return made;
    }
    auto made = file_meta_detail::make_folder(path);
    // Another process may have made it meanwhile.
    if (!made && file_meta_detail::path_kind(path) == PathKind::Folder) return Ok{};
    return made;
}

}  // namespace qel
