// The second half of an import: one commit per batch under the library
// lock. It reloads the index (another process may have imported meanwhile),
// sweeps old temporary files, keeps the cache of excluded files, decides for
// every prepared recording which laps it may keep, renames the temporary
// lap files into place, removes the laps a re-imported recording no longer
// has, and writes index.json once.
//
// Collision rule, for a lap identifier already held by another source (a
// copy of the recording at another path): the recording with more records
// takes it over (the holder is "superseded"); with equal or fewer records
// the holder keeps it and this file is recorded as a copy ("kept_by").
//
// Order of effects on disk: lap files are renamed into place and stale ones
// deleted before index.json is written. Each lap file is flushed before its
// rename, and the laps folder once per batch, after the last rename and
// before index.json is written; a crash before that flush can lose only laps
// that no index.json names yet. A crash in between leaves .lap files
// that index.json does not list yet (the next import of the file takes them
// over; a rebuild finds them) or index entries whose stale files are gone
// (the next import marks their source Updated and drops them), never an
// index.json that half describes a batch.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "library/exclusion_list.h"
#include "library/import_result.h"
#include "library/library_error.h"
#include "library/library_store.h"
#include "model/bilingual.h"
#include "model/result.h"

namespace qel {

using ImportSlot = Result<ImportResult, LibraryError>;

struct CommitReport {
    // One element per prepared recording, in input order, with its entry index.
    std::vector<std::pair<std::uint64_t, ImportSlot>> results;
    // The notice of a rebuild of a missing or corrupt index.
    std::optional<Bilingual> index_notice;
};

// Commits a batch. `excluded_records` only feed the excluded-files cache;
// `explicit_recordings` are the recordings the batch's explicit files import
// (never excluded here). Never fails as a whole: every failure is a result.
CommitReport commit_imports(LibraryStore& store,
                            std::vector<std::pair<std::uint64_t, PreparedImport>> prepared_imports,
                            std::vector<ExcludedFile> excluded_records,
                            const ExclusionSet& explicit_recordings);

struct CommittedImport {
    ImportSlot result;
    bool index_changed = false;  // false only for an unchanged file
    bool laps_renamed = false;   // lap files were renamed into the laps folder
};

// Commits one recording into the store's maps. Call with the lock held and
// the index freshly loaded; index.json is left to the caller, and so is the
// flush of the laps folder after lap files were renamed into it.
CommittedImport commit_prepared_import(LibraryStore& store, PreparedImport prepared);

}  // namespace qel
