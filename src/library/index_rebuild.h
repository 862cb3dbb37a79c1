// Bringing a store up to date under the lock, and the rebuild of index.json
// from the .lap files (the library's ground truth).
//
// `load_or_rebuild_index`, called with the lock held, re-reads index.json
// (another process may have rebuilt it meanwhile): unchanged text keeps the
// maps, a valid text is installed, and a missing (with .lap files) or corrupt
// index is rebuilt by `rebuild_index`, which yields the notice for the user:
// "<head>; rebuilt from <n> lap files[, and its sources ...][; skipped: ...]".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Rebuilds the store's maps from the .lap files and saves index.json.
//
// NOT BUILT YET: it needs the .lap file reader. Until then it changes nothing
// and fails with CorruptIndex {index path, "the index cannot be rebuilt from
// the lap files yet"}, so a library whose index.json is missing or corrupt
// cannot be opened (and nothing is overwritten).
Result<RebuildReport, LibraryError> rebuild_index(LibraryStore& store, const LibraryLock& lock);

// "<head>; rebuilt from <lap_files> lap files" with the re-read clause when
// sources were marked and the skipped clause when files were skipped.
Bilingual rebuild_notice(const Bilingual& head, const RebuildReport& report);

}  // namespace qel
