#include "library/import_commit.h"

#include <set>
#include <string>
#include <variant>

#include "library/atomic_write.h"
#include "library/import_prepare.h"
#include "library/index_rebuild.h"
#include "library/library_folder.h"
#include "library/library_lock.h"
#include "library/source_match.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// The exclusion set of a commit: not read (a batch of explicit files only),
// read, or unreadable with its reason.
struct CommitExclusions {
    enum class Kind : std::uint8_t { NotRead, Read, Unreadable } kind = Kind::NotRead;
    ExclusionSet set;
    Bilingual reason;
};

Bilingual chain_texts(const LibraryError& error) {
    return Bilingual{error.chain_text(Language::En), error.chain_text(Language::Pl)};
}

// Records an excluded file in the cache of excluded files under its key,
// replacing an older entry of the same file. The entry of a twin (another
// file whose path differs only in letter case) stays: the two would replace
// each other at every import. True when the cache changed.
bool cache_excluded_file(LibraryStore& store, ExcludedFile record) {
    const fs::path path = path_of(record.path);
    std::string key = source_key(path);
    auto held = store.excluded_files.find(key);
    if (held != store.excluded_files.end()) {
        const fs::path held_path = path_of(held->second.path);
        if (match_source(path, held_path) == SourceMatch::Twin) return false;
        if (held_path == path && held->second.size == record.size &&
            held->second.mtime_unix_ns == record.mtime_unix_ns &&
            held->second.record_count == record.record_count &&
            held->second.recording == record.recording)
            return false;
    }
    store.excluded_files.insert_or_assign(std::move(key), std::move(record));
    return true;
}

// Keeps the cache of excluded files in step with the exclusion set: drops
// entries of recordings no longer excluded and records the files that
// preparation found excluded. True when the cache changed.
bool update_excluded_cache(LibraryStore& store, const ExclusionSet& set,
                           std::vector<ExcludedFile> excluded_records) {
    bool changed = false;
    for (auto it = store.excluded_files.begin(); it != store.excluded_files.end();) {
        if (set.count(it->second.recording) == 0) {
            it = store.excluded_files.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (ExcludedFile& record : excluded_records) {
        if (set.count(record.recording) == 0) continue;
        if (cache_excluded_file(store, std::move(record))) changed = true;
    }
    return changed;
}

}  // namespace

CommittedImport commit_prepared_import(LibraryStore& store, PreparedImport prepared) {
    const std::string& key = prepared.source_key;

    // Another process may have imported another file of this key, at
    // another spelling, since preparation.
    if (auto held = store.sources.find(key); held != store.sources.end()) {
        const fs::path held_path = path_of(held->second.path);
        if (match_source(prepared.path, held_path) == SourceMatch::Twin) {
            LibraryError clash{LibraryError::CaseClash{prepared.path, held_path}};
            return {ImportSlot{Err{std::move(clash)}}, false};
        }
    }

    // Another process may have committed this very file since preparation.
    if (auto unchanged =
            find_unchanged_source(store, prepared.path, key, prepared.size, prepared.mtime_unix_ns))
        return {std::move(*unchanged), false};

    store.laps_by_source.reset();

    std::set<std::string> old_ids;
    for (const LapEntry* lap : laps_of_source(store, key)) old_ids.insert(lap->id);

    // Collision rule: who keeps an identifier another source already holds.
    std::vector<PreparedLapFile> laps = prepared.laps.take();
    std::vector<PreparedLapFile> accepted;
    std::set<fs::path> superseded;
    std::set<fs::path> kept_by;
    for (PreparedLapFile& lap : laps) {
        bool accept = true;
        if (auto held = store.laps.find(lap.entry.id); held != store.laps.end()) {
            const std::string holder_key = source_key(path_of(held->second.source));
            auto holder = store.sources.find(holder_key);
            if (holder_key != key && holder != store.sources.end()) {
                if (prepared.record.record_count > holder->second.record_count) {
                    superseded.insert(path_of(holder->second.path));
                } else {
                    kept_by.insert(path_of(holder->second.path));
                    accept = false;
                }
            }
        }
        if (accept) {
            accepted.push_back(std::move(lap));
        } else {
            (void)remove_file_if_exists(lap.temp_path);
        }
    }
    laps.clear();
    std::set<std::string> accepted_ids;
    for (const PreparedLapFile& lap : accepted) accepted_ids.insert(lap.entry.id);

    // Rename into place until the first failure; the rest are deleted.
    std::vector<LapEntry> placed;
    std::optional<LibraryError> rename_error;
    for (PreparedLapFile& lap : accepted) {
        if (rename_error) {
            (void)remove_file_if_exists(lap.temp_path);
            continue;
        }
        auto renamed = rename_into_place(lap.temp_path, lap_file_path(store.root, lap.entry.id),
                                         FolderFlush::Deferred);
        if (renamed) {
            placed.push_back(std::move(lap.entry));
        } else {
            rename_error = std::move(renamed).error();
        }
    }
    accepted.clear();

    // Laps this recording no longer has.
    std::uint64_t removed = 0;
    std::vector<Bilingual> warnings;
    for (const std::string& id : old_ids) {
        if (accepted_ids.count(id) != 0) continue;
        auto gone = remove_file_if_exists(lap_file_path(store.root, id));
        if (gone) {
            store.laps.erase(id);
            ++removed;
        } else {
            warnings.push_back(Bilingual{"the stale lap \"" + id + "\" was not removed: " +
                                             gone.error().chain_text(Language::En),
                                         "nie usunięto nieaktualnego okrążenia „" + id +
                                             "”: " + gone.error().chain_text(Language::Pl)});
        }
    }

    std::uint64_t added = 0;
    std::uint64_t kept = 0;
    for (const LapEntry& lap : placed) {
        if (old_ids.count(lap.id) != 0) {
            ++kept;
        } else {
            ++added;
        }
        store.laps.insert_or_assign(lap.id, lap);
    }

    const bool known = store.sources.count(key) != 0;
    if (rename_error) prepared.record.mtime_unix_ns = 0;
    // The cached entry of this file goes; a twin's stays.
    if (auto cached = store.excluded_files.find(key);
        cached != store.excluded_files.end() &&
        match_source(prepared.path, path_of(cached->second.path)) != SourceMatch::Twin)
        store.excluded_files.erase(cached);
    std::optional<std::string> yaml_warning = prepared.record.session.yaml_warning;
    const std::uint64_t record_count = prepared.record.record_count;
    fs::path file = path_of(prepared.record.path);
    store.sources.insert_or_assign(key, std::move(prepared.record));

    const bool renamed_any = !placed.empty();
    if (rename_error) return {ImportSlot{Err{std::move(*rename_error)}}, true, renamed_any};

    ImportResult result;
    result.file = std::move(file);
    result.status = known ? ImportStatus::Updated : ImportStatus::Added;
    result.record_count = record_count;
    result.laps = std::move(placed);
    result.added = added;
    result.kept = kept;
    result.removed = removed;
    result.yaml_warning = std::move(yaml_warning);
    result.superseded.assign(superseded.begin(), superseded.end());
    result.kept_by.assign(kept_by.begin(), kept_by.end());
    if (!warnings.empty()) result.warning = join_bilingual(warnings, "; ");
    return {std::move(result), true, renamed_any};
}

CommitReport commit_imports(LibraryStore& store,
                            std::vector<std::pair<std::uint64_t, PreparedImport>> prepared_imports,
                            std::vector<ExcludedFile> excluded_records,
                            const ExclusionSet& explicit_recordings) {
    CommitReport report;
    if (prepared_imports.empty() && excluded_records.empty()) return report;

    // Lock and a fresh index; a failure fails every prepared recording.
    auto fail_all = [&](LibraryError error) {
        const Bilingual rendered = chain_texts(error);
        bool first = true;
        for (auto& [index, prepared] : prepared_imports) {
            { PreparedImport dropped = std::move(prepared); }  // deletes its temporary files
            if (first) {
                report.results.emplace_back(index, ImportSlot{Err{error}});
                first = false;
            } else {
                report.results.emplace_back(
                    index, ImportSlot{Err{LibraryError{LibraryError::BatchFailed{rendered}}}});
            }
        }
        return std::move(report);
    };
    auto lock = take_library_lock(store.root, k_library_lock_timeout);
    if (!lock) return fail_all(std::move(lock).error());
    auto loaded = load_or_rebuild_index(store, *lock);
    if (!loaded) return fail_all(std::move(loaded).error());
    std::optional<Bilingual> notice = std::move(loaded).value();

    // Temporary files of crashed writers (600 s and older).
    (void)sweep_library_temp_files(store.root);

    // The exclusion list as it is now, when anything here depends on it.
    CommitExclusions exclusions;
    bool any_found = !excluded_records.empty();
    for (const auto& item : prepared_imports)
        if (!item.second.explicit_file) any_found = true;
    if (any_found) {
        auto loaded_set = load_excluded_recordings(store.root);
        if (loaded_set) {
            exclusions.kind = CommitExclusions::Kind::Read;
            exclusions.set = std::move(loaded_set).value();
        } else {
            exclusions.kind = CommitExclusions::Kind::Unreadable;
            exclusions.reason = std::move(loaded_set).error();
        }
    }

    // The cache of excluded files follows the set it was read against; a
    // batch that did not read the set leaves it alone.
    bool write = false;
    if (exclusions.kind == CommitExclusions::Kind::Read) {
        write = update_excluded_cache(store, exclusions.set, std::move(excluded_records));
        for (const std::string& recording : explicit_recordings) exclusions.set.erase(recording);
    }

    std::vector<bool> changed_index;
    bool laps_renamed = false;
    for (auto& [index, prepared] : prepared_imports) {
        if (!prepared.explicit_file && exclusions.kind == CommitExclusions::Kind::Read &&
            exclusions.set.count(prepared.recording) != 0) {
            // Excluded between preparation and commit.
            ExcludedFile excluded;
            excluded.path = prepared.record.path;
            excluded.size = prepared.size;
            excluded.mtime_unix_ns = prepared.mtime_unix_ns;
            excluded.record_count = prepared.record.record_count;
            excluded.recording = prepared.recording;
            if (cache_excluded_file(store, std::move(excluded))) write = true;
            report.results.emplace_back(index,
                                        not_imported_result(prepared.path, ImportStatus::Excluded,
                                                            prepared.record.record_count));
            changed_index.push_back(false);
            PreparedImport dropped = std::move(prepared);
            continue;
        }
        if (!prepared.explicit_file && exclusions.kind == CommitExclusions::Kind::Unreadable) {
            ImportResult skipped = not_imported_result(prepared.path, ImportStatus::Skipped, 0);
            skipped.warning = unreadable_exclusions_warning(exclusions.reason);
            report.results.emplace_back(index, std::move(skipped));
            changed_index.push_back(false);
            PreparedImport dropped = std::move(prepared);
            continue;
        }
        CommittedImport committed = commit_prepared_import(store, std::move(prepared));
        changed_index.push_back(committed.index_changed);
        if (committed.laps_renamed) laps_renamed = true;
        if (committed.index_changed) write = true;
        report.results.emplace_back(index, std::move(committed.result));
    }

    // One flush of the laps folder for every rename of the batch, before
    // index.json names the new files.
    if (laps_renamed) flush_folder(library_laps_dir(store.root));

    // One write of index.json for the whole batch.
    if (write) {
        auto saved = save_index(store);
        if (!saved) {
            const Bilingual rendered = chain_texts(saved.error());
            for (std::size_t i = 0; i < report.results.size(); ++i) {
                ImportSlot& slot = report.results[i].second;
                if (changed_index[i] && slot.ok())
                    slot = Err{LibraryError{LibraryError::BatchFailed{rendered}}};
            }
        }
    }
    report.index_notice = std::move(notice);
    return report;
}

}  // namespace qel
