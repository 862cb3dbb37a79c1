// The file operations behind the library's atomic replacement of a file:
// write a new file whole and flush it, rename it over its target, flush the
// folder so that the rename itself survives a crash, delete a file.
//
// Windows form: CreateFileW(CREATE_NEW) with the share modes read, write and
// delete, WriteFile, FlushFileBuffers; the rename is MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which returns once the
// move is on the disk, so there is no folder to flush. A reader holding the
// target open without delete sharing makes the rename fail (access denied)
// for as long as it holds it; the caller's retries exist for that. A
// folder where the file should be (the target of a rename, a file to make
// or delete) is the folder error (`is_a_folder`) on both systems, never
// "access denied".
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

// Moves `from` onto `to`, replacing a file there (rename(2), MoveFileExW).
Result<void, OsError> rename_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Flushes a folder's entries to the disk (best effort: failures are ignored,
// the rename they follow has already happened).
void sync_folder(const std::filesystem::path& folder);

// Deletes a file or link, never a folder (unlink(2), DeleteFileW).
Result<void, OsError> remove_file(const std::filesystem::path& path);

std::uint64_t current_process_id();

}  // namespace qel
