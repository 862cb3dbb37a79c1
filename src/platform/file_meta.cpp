#include "platform/file_meta.h"

#include "platform/folder.h"

namespace qel {

namespace {

// Links followed: a link to a folder is a folder.
bool is_folder(const std::filesystem::path& path) {
    const auto metadata = file_metadata(path);
    return metadata && metadata->kind == FileKind::Folder;
}

}  // namespace

Result<void, OsError> create_folders(const std::filesystem::path& path) {
    if (path.empty()) return Err{OsError::of_kind(OsErrorKind::NotFound)};
    if (const auto metadata = file_metadata(path)) {
        if (metadata->kind == FileKind::Folder) return Ok{};
        return Err{OsError::of_kind(OsErrorKind::AlreadyExists)};
    }
    if (const auto parent = file_meta_detail::parent_folder(path)) {
        auto made = create_folders(*parent);
        if (!made) return made;
    }
    auto made = file_meta_detail::make_folder(path);
    // Another process may have made it meanwhile.
    if (!made && is_folder(path)) return Ok{};
    return made;
}

}  // namespace qel
