// Bringing a store up to date under the lock, and the rebuild of index.json
// from the .lap files (the library's ground truth).
//
// `load_or_rebuild_index`, called with the lock held, re-reads index.json
// (another process may have rebuilt it meanwhile): unchanged text keeps the
// maps, a valid text is installed, and a missing (with .lap files) or corrupt
// index is rebuilt by `rebuild_index`, which yields the notice for the user:
// "<head>; rebuilt from <n> lap files[, and its sources ...][; skipped: ...]".
//
// The rebuild reads every .lap file strictly (checksum and every column) and
// takes each source record from the first readable lap file of its recording
// path, in path order. A file that cannot be read, fails its checks, holds an
// identifier that breaks the identifier rule or is not named exactly
// "<id>.lap" is skipped with a warning and left on the disk. The files are
// read on several threads; everything after the reading runs in path order,
// so the result and the warnings are those of reading one file after another.
//
// Marking (mtime_unix_ns 0: read the recording again at its next import):
// - a recording held at two or more paths (one recording id) is marked;
// - without a valid old index every recording is marked;
// - with one, a recording is marked when the old index had it marked, when one
//   of its old laps has no readable .lap file left, or when a skipped .lap
//   file names it (by the source path or recording id in its header, or by
//   the recording id its file name derives from).
// Sources without a readable .lap file leave the index unmarked. Of the old
// index only its excluded files survive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/library_error.h"
#include "library/library_lock.h"
#include "library/library_store.h"
#include "model/bilingual.h"
#include "model/result.h"

namespace qel {

struct RebuildReport {
    // The path of every rebuilt source marked to be read again, in key order.
    std::vector<std::filesystem::path> marked_for_reimport;
    // One text for every skipped .lap file, in reading order.
    std::vector<Bilingual> warnings;
    std::uint64_t lap_files = 0;
    std::uint64_t lap_count = 0;
    std::uint64_t source_count = 0;
    std::uint64_t removed_temps = 0;
};

// The optional notice of a rebuild, or the error of reading or rebuilding.
Result<std::optional<Bilingual>, LibraryError> load_or_rebuild_index(LibraryStore& store,
                                                                     const LibraryLock& lock);

// Rebuilds the store's maps from the .lap files and saves index.json; the
// caller holds the lock. Fails only when the laps folder cannot be listed
// (nothing changed but the sweep of stale temporary files) or when index.json
// cannot be written (the store then holds the rebuilt maps with no stamp).
Result<RebuildReport, LibraryError> rebuild_index(LibraryStore& store, const LibraryLock& lock);

// What skipped .lap files say about recordings to read again.
struct UnreadableLaps {
    std::set<std::string> marked_keys;         // source keys
    std::set<std::string> damaged_recordings;  // recording ids
};

// Notes one skipped .lap file: the recording id of its file name's stem, and
// the source key and recording id of its header when the header alone reads.
void note_unreadable_lap(UnreadableLaps& unreadable, const std::filesystem::path& lap_file);

// Sets the label of every lap: its number, or "number#occurrence" when the
// number occurs more than once among the laps of its source.
void relabel_laps(IndexMaps& maps);

// "<head>; rebuilt from <lap_files> lap files" with the re-read clause when
// sources were marked and the skipped clause when files were skipped.
Bilingual rebuild_notice(const Bilingual& head, const RebuildReport& report);

}  // namespace qel
