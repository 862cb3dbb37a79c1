// Import arguments: one argument of `library import` -> the recording files
// it names, in path order (component by component, bytes; a path that is a
// prefix of another comes first).
//
// - a folder: searched recursively for .ibt files; links are followed, and a
//   folder already visited (same file identity) is not entered again, so
//   a link back to an ancestor cannot list one recording many times; each
//   entry is reached by the name its listing gave (`listed_path`,
//   platform/listed_name.h), so a file below "Season 2024." is found and
//   named by a path that reaches it (on Windows the verbatim form);
// - a regular file (directly or through a link): itself, whatever its name;
// - a file name with `*` or `?`: the .ibt files of its parent folder whose
//   names match, ignoring case by full Unicode lower-casing;
// - anything else: MissingPath (or NotAFile for a FIFO, socket or device).
// A FIFO, socket or device named *.ibt is never a recording: it would block
// or never end when read.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "library/library_error.h"
#include "model/result.h"

namespace qel {

Result<std::vector<std::filesystem::path>, LibraryError> expand_import_argument(
    const std::filesystem::path& argument);

// The .ibt files below `folder`, in path order; Read when `folder` itself
// cannot be listed (subfolders that cannot be listed are skipped).
Result<std::vector<std::filesystem::path>, LibraryError> find_ibt_files(
    const std::filesystem::path& folder);

// `*` any run of characters, `?` exactly one, case ignored.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The file name's extension is "ibt" in any ASCII case (".ibt" alone has none).
bool has_ibt_extension(std::string_view name);

}  // namespace qel
