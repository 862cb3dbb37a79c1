// Taking one recording file (a source) out of the library: its lap files, its
// lap entries and its record in index.json, all under the library lock.
//
// Copies are the other sources of the same recording (equal recording ids,
// different source keys). Removing a source alone leaves its copies in the
// library but marks them to be read again (mtime_unix_ns 0), so that the next
// import of a copy takes the laps over. Removing with an exclusion first puts
// the recording on the exclusion list of settings.json (kept when a later step
// fails), then removes every source of the recording, the copies first and
// the named source last: when a copy's lap file cannot be deleted, the named
// source keeps its record, marked to be read again, instead of vanishing
// while a part of its recording stays.
//
// One call is one step of `library remove`: it takes the lock, re-reads
// index.json (another process may have changed it since the last step), edits
// the store's maps, saves index.json and releases the lock before it returns.
// A lap file that cannot be deleted keeps its entry; the other deletions are
// still saved and the first such error is returned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/exclusion_list.h"
#include "library/index_file.h"
#include "library/library_error.h"
#include "library/library_store.h"
#include "model/bilingual.h"
#include "model/result.h"

namespace qel {

struct SourceRemoval {
    std::string file;  // the removed source's path as stored in the index
    // Lap files deleted: of the source, and with an exclusion of its copies.
    std::uint64_t removed = 0;
    // Stored paths of the copies marked to be read again (without exclusion).
    std::vector<std::string> marked_for_reimport;
    // Stored paths of the copies removed with the source (with exclusion).
    std::vector<std::string> removed_copies;
    // The exclusion that covers the recording (with exclusion): the one that
    // was already on the list, else the new one.
    std::optional<Exclusion> excluded;
    // The notice of a rebuild of index.json under the lock.
    std::optional<Bilingual> notice;
};

struct SourceRemovalRequest {
    bool exclude = false;
    Language label_language = Language::En;  // of a new exclusion's label
    std::int64_t excluded_unix = 0;          // time of a new exclusion
};

using SourceMapIterator = std::map<std::string, SourceRecord, std::less<>>::const_iterator;

// Advances `it` to just behind the next source whose recording id equals
// `recording` and returns that source's key; none when the map is used up.
std::optional<std::string> find_source_by_recording(SourceMapIterator& it, SourceMapIterator end,
                                                    std::string_view recording);

// Removes the source that `path` names (by its source key, so letter case and
// a relative form do not matter). UnknownSource {absolute path} when the
// index has none; CaseClash {absolute path, stored path} when the path names
// another file than the source's (a twin, source_match.h), before anything
// is changed; Locked or Lock, a reload error, a settings.json error, a
// Remove error of a lap file or a save error otherwise.
Result<SourceRemoval, LibraryError> remove_library_source(LibraryStore& store,
                                                          const std::filesystem::path& path,
                                                          const SourceRemovalRequest& request);

// The time of a new exclusion: whole seconds since 1970 on the system clock,
// the remainder dropped; 0 when the clock reads earlier.
std::int64_t exclusion_time_now();

}  // namespace qel
