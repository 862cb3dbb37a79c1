// Atomic file writes of the library: a file is never written in place. The
// bytes go into a new temporary file beside the target, named
// "<target name>.<pid>.<counter>.tmp" (the counter counts every temporary
// name of the process from 0), which is flushed to the disk, closed and then
// renamed onto the target; the folder is flushed after the rename. A reader
// therefore sees the whole old file or the whole new one, and a failed write
// leaves the old file (or no file) and no temporary file behind.
//
// The rename is tried up to 10 times, with pauses of 20, 40, ..., 180 ms
// between attempts; a missing temporary file or target folder fails at once.
// Temporary files of a process that died mid-write are swept under the lock
// once they are 600 s old.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "library/library_error.h"
#include "model/result.h"

namespace qel {

inline constexpr std::chrono::seconds k_temp_file_max_age{600};

std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Writes `bytes` into a new temporary file for `target` and returns its path;
// Write (target, OS error) on failure, with the temporary file deleted.
Result<std::filesystem::path, LibraryError> write_temp_file(const std::filesystem::path& target,
                                                            std::string_view bytes);
// The same for a buffer the call takes over and frees before it returns.
Result<std::filesystem::path, LibraryError> write_temp_file_from_vec(
    const std::filesystem::path& target, std::vector<std::uint8_t>&& buffer);

// Whether `rename_into_place` flushes the target's folder itself, or leaves
// that to the caller, who renames several files into one folder and then
// flushes it once with `flush_folder` (the import's lap files).
enum class FolderFlush : std::uint8_t { Now, Deferred };

// Moves the temporary file onto the target, replacing it; after the final
// failure the temporary file is deleted and Write (target, last OS error)
// returned.
Result<void, LibraryError> rename_into_place(const std::filesystem::path& temp,
                                             const std::filesystem::path& target,
                                             FolderFlush flush = FolderFlush::Now);
// Flushes a folder's entries to the disk, so that the renames into it
// survive a crash (best effort, as after every rename).
void flush_folder(const std::filesystem::path& folder);

// write_temp_file then rename_into_place.
Result<void, LibraryError> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view bytes);

// "prefix.<digits>.<digits>.tmp" with a non-empty prefix and non-empty digit
// groups, "tmp" in lower case.
bool is_temp_file_name(std::string_view name);

// Deletes the temporary files of `folder` (regular files themselves, not
// links or folders) last written at least `age` ago; files dated in the
// future stay. Returns how many were deleted; every failure is ignored.
std::uint64_t sweep_temp_files(const std::filesystem::path& folder, std::chrono::seconds age);
// The sweep of the library folder and of its laps folder, 600 s each.
std::uint64_t sweep_library_temp_files(const std::filesystem::path& root);

}  // namespace qel
