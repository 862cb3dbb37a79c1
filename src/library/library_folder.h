// The library folder: its place, its files and the one identity of a
// recording path.
//
//   <library>/index.json             the library index (index_file.h)
//   <library>/index.lock             the lock file (library_lock.h); never read
//   <library>/settings.json          settings and the exclusion list
//   <library>/laps/<id>.lap          one lap, <id> its lap identifier
//   <name>.<pid>.<counter>.tmp       a file being written beside its target
//                                    (atomic_write.h)
//
// The default folder is the local application-data folder joined with
// Zendrel (platform/known_folder.h: %LOCALAPPDATA%\Zendrel on Windows;
// $XDG_DATA_HOME/Zendrel when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/Zendrel on POSIX); without that folder it is ./Zendrel,
// with an empty one the relative path Zendrel.
//
// A source key is a recording's path as text (invalid UTF-8 replaced by
// U+FFFD) in Unicode lower case, after two steps. The path is made absolute
// by `absolute_or_given` (platform/file_meta.h): on POSIX lexically
// normalised; on Windows the system's full path ("." and ".." resolved, a
// name's trailing dots and spaces dropped), except that a verbatim path
// ("\\?\" with backslashes) stays as given, with such dots and spaces and
// with ".." as a name. Then a verbatim or device prefix before a drive or a
// share is taken off (platform/path_prefix.h). So \\?\C:\x, \\.\C:\x and C:\x
// give one key, \\?\UNC\server\share\x the key of \\server\share\x, and
// \\?\C:\d\x. (a name that only the verbatim form reaches) the key c:\d\x.,
// which no plain path gives. It keys the sources and excluded files of the
// index and is the only way paths of recordings are compared, so two paths
// that differ only in letter case have one key, also on a case-sensitive
// file system (match_source tells two such files apart by their identity:
// source_match.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_error.h"
#include "model/result.h"
#include "platform/file_meta.h"

namespace qel {

std::filesystem::path default_library_dir();

// Creates the library folder and its laps folder (with missing parents) and
// returns the absolute root, or CreateDir naming the folder that failed.
Result<std::filesystem::path, LibraryError> create_library_dirs(const std::filesystem::path& path);
// The absolute root when it names an existing folder (links followed), else
// MissingLibrary with the absolute path.
Result<std::filesystem::path, LibraryError> require_library_dir(const std::filesystem::path& path);
// Creates a folder with every missing parent, or CreateDir.
Result<void, LibraryError> ensure_dir(const std::filesystem::path& path);

std::filesystem::path library_index_path(const std::filesystem::path& root);
std::filesystem::path library_lock_path(const std::filesystem::path& root);
std::filesystem::path library_settings_path(const std::filesystem::path& root);
std::filesystem::path library_laps_dir(const std::filesystem::path& root);
// <root>/laps/<id>.lap. Build it only from an identifier that obeys the
// identifier rule (`lap_id_rule_holds`), never from text read from a file.
std::filesystem::path lap_file_path(const std::filesystem::path& root, std::string_view id);

std::string source_key(const std::filesystem::path& path);
bool same_source(const std::filesystem::path& a, const std::filesystem::path& b);

// The whole file; none when it does not exist; Read for any other failure
// (also for a folder, FIFO or device in the file's place).
Result<std::optional<std::string>, LibraryError> read_file_if_exists(
    const std::filesystem::path& path);

// The regular files (links followed) of <root>/laps whose extension is "lap"
// in any letter case, as full paths in byte order of their names. A missing
// laps folder gives no files; one that cannot be listed gives Read.
Result<std::vector<std::filesystem::path>, LibraryError> list_lap_files(
    const std::filesystem::path& root);
// True for a file name whose extension (after the last ".", where a leading
// "." starts none) is "lap" in any ASCII letter case.
bool has_lap_extension(std::string_view file_name);

// Deletes a file (never a folder); a missing file counts as deleted; Remove
// for any other failure.
Result<void, LibraryError> remove_file_if_exists(const std::filesystem::path& path);

}  // namespace qel
