/*
 * Builds a file's stamp from its size and last-write time, giving none unless the metadata query
 * succeeds and reports a regular file.
 */
#include "watch/file_stamp.h"

#include "platform/folder.h"

namespace qel {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    auto metadata = file_metadata(path);
    if (!metadata || metadata->kind != FileKind::File) return std::nullopt;
    return FileStamp{metadata->size, metadata->mtime_unix_ns};
}

}  // namespace qel
