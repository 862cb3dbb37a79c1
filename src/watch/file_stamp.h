// FileStamp: the size and last-write time of a file, the pair that the folder
// watcher compares to decide whether a file is still changing, and that the
// watch command keeps for retries and for settings.json.
//
// `modified` is the last-write time as u64 nanoseconds since 1970 (before
// 1970 gives 0, beyond the range 2^64-1), at the resolution the system
// reports; it is absent only where the system gives none. Two stamps are
// equal when both fields are equal; an absent time equals only an absent one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qel {

struct FileStamp {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file, links followed; absent when the metadata
// cannot be read or the path is not a regular file (a folder, a broken link,
// a FIFO or device).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace qel
