// The file operations behind the library's atomic replacement of a file:
// write a new file whole and flush it, rename it over its target, flush the
// folder so that the rename itself survives a crash, delete a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "model/result.h"
#include "platform/os_error.h"

namespace qel {

// Creates `path` as a new file (failing when anything exists there), writes
// every byte (interrupted writes repeated; a write of 0 bytes is the error
// "failed to write whole buffer"), flushes it to the disk and closes it. On
// any failure after the file was created it is deleted again.
Result<void, OsError> create_new_file_whole(const std::filesystem::path& path,
                                            std::string_view bytes);

// rename(2): moves `from` onto `to`, replacing a file there.
Result<void, OsError> rename_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Flushes a folder's entries to the disk (best effort: failures are ignored,
// the rename they follow has already happened).
void sync_folder(const std::filesystem::path& folder);

// unlink(2): deletes a file or link, never a folder.
Result<void, OsError> remove_file(const std::filesystem::path& path);

std::uint64_t current_process_id();

}  // namespace qel
