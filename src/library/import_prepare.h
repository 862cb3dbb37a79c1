// The first half of an import: everything that can be done without the
// library lock. From the file's metadata and the index in memory it decides
// whether there is anything to do (an unchanged source, a found file whose
// recording is known to be excluded); otherwise it reads the recording
// through the streamed reader (the file is closed once the sample table is
// read), checks its session header, detects its laps and writes each lap as
// a temporary .lap file beside its final place. It changes nothing another
// process reads: index.json, settings.json and the final lap files belong
// to the commit (import_commit.h).
//
// Only regular files are recordings (reached directly or through a link); a
// folder, FIFO, socket or device is NotAFile and is never opened.
//
// A file whose source key holds a source that is another file (its twin,
// source_match.h) is never taken for that source: it is not unchanged, the
// exclusion rules still apply to it, and only when it would otherwise be
// imported is it the error CaseClash naming both; the source keeps its laps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "library/exclusion_list.h"
#include "library/import_result.h"
#include "library/library_error.h"
#include "library/library_store.h"
#include "model/bilingual.h"
#include "model/result.h"
#include "telemetry/ibt_error.h"

namespace qel {

// The exclusion list as the import sees it: the excluded recordings, or why
// settings.json could not be read.
using ExclusionState = Result<ExclusionSet, Bilingual>;

// Prepares one file. `explicit_file`: the file was named directly on the
// command line (exclusions do not apply to it). Never takes the lock; on any
// failure no temporary file is left and only the store's laps_by_source
// cache may have changed.
Result<ImportOutcome, LibraryError> prepare_import(LibraryStore& store,
                                                   const std::filesystem::path& path,
                                                   bool explicit_file,
                                                   const ExclusionState& exclusions);

// The Unchanged result of a source stored with this size and modification
// time (0 never matches: it marks a source to be read again), with its laps
// by first sample; none otherwise. Builds the store's laps_by_source cache
// when it has none. Asked only once the source under `key` is known to be
// the file at `path` (match_source, not a twin).
std::optional<ImportResult> find_unchanged_source(LibraryStore& store,
                                                  const std::filesystem::path& path,
                                                  std::string_view key, std::uint64_t size,
                                                  std::uint64_t mtime_unix_ns);

// Ibt {path, error}.
LibraryError import_read_error(const std::filesystem::path& path, IbtError error);

// The warning of a found file skipped because the exclusion list could not
// be read, filled with both halves of the reason.
Bilingual unreadable_exclusions_warning(const Bilingual& reason);

// The ImportResult of a file that was not imported (Excluded or Skipped).
ImportResult not_imported_result(std::filesystem::path file, ImportStatus status,
                                 std::uint64_t record_count);

}  // namespace qel
