// `qel library remove [--exclude] [--json] <PATH>...`: takes recordings out of
// the library, path by path. A path names a source as the index records it
// (by its source key: absolute, lower case), so the recording file itself
// need not exist any more.
//
// Each path is one locked step of the library (library/source_removal.h): the
// lock is taken after the path's key is known and released before the path
// is reported, so other processes may work on the library between two paths,
// and each step re-reads index.json first. Without --exclude the source's
// laps and record go and its copies (the same recording at other paths) are
// marked to be read again; with --exclude the recording is put on the
// exclusion list of settings.json first and every copy goes too.
//
// A path that fails never stops the others. Text mode reports each path as
// soon as it is done: a removed one with its lines on standard output, a
// failed one as an "error: " line on standard error; then the summary line
// of the library. JSON mode writes one document after the last path (failed
// paths are in it, nothing of them goes to standard error). Either way the
// command then fails with "failed to remove N of M sources" when any path
// failed. Notices of a rebuilt index go to standard error in both modes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/library_command.h"
#include "library/exclusion_list.h"
#include "library/source_removal.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

// A path whose source was removed; texts are display forms of stored paths.
struct RemovedPath {
    std::string file;
    std::uint64_t removed = 0;
    std::vector<std::string> marked_for_reimport;
    std::vector<std::string> removed_copies;
    std::optional<Exclusion> excluded;
};

// A path that failed: the path as typed and the error with its causes.
struct FailedPath {
    std::string file;
    std::string error;
};

using RemoveOutcome = std::variant<RemovedPath, FailedPath>;

RemovedPath removed_path_of(SourceRemoval removal);

// The standard-output lines of a removed path.
std::string remove_lines_in(Language lang, const RemovedPath& removed);
// The standard-error line of a failed path: "error: {path}: {error}".
std::string remove_failure_line_in(Language lang, const FailedPath& failed);
// The whole document with its final line feed, or "path contains invalid
// UTF-8 characters" when a path cannot be written.
Result<std::string, Error> remove_json(std::string_view library,
                                       const std::optional<std::string>& warning,
                                       const std::vector<RemoveOutcome>& outcomes,
                                       std::uint64_t lap_count, std::uint64_t source_count);
// "failed to remove {} of {} sources" / "nie udało się usunąć {} z {} źródeł".
std::string remove_failures_text_in(Language lang, std::uint64_t failed, std::uint64_t total);

Result<void, Error> run_library_remove(const std::filesystem::path& folder,
                                       const library_command::Remove& options);

}  // namespace qel
