/*
 * Opens, reloads and saves the library index held in a LibraryStore. open_library reads index.json
 * without the lock and installs the maps when they parse; a missing index with .lap files present,
 * or a corrupt one, leads to taking the lock and rebuilding. install_index is the single point
 * where maps, text and stamp are replaced together, and it drops the laps_by_source cache.
 * reload_index_if_changed and save_index keep the stamp and text in step with the file, so later
 * calls can skip unchanged files. The lap helpers find a lap's source by key and delete a source's
 * laps and their files.
 */
#include "library/library_store.h"

#include <algorithm>
#include <utility>

#include "library/atomic_write.h"
#include "library/index_rebuild.h"
#include "library/library_folder.h"
#include "library/library_lock.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

fs::path LibraryStore::index_path() const { return library_index_path(root); }

Result<OpenedLibrary, LibraryError> open_library(fs::path root) {
    OpenedLibrary opened{LibraryStore(std::move(root)), std::nullopt};
    LibraryStore& store = opened.store;
    const fs::path index = store.index_path();

    // Read without the lock: stamp first, then the text.
    IndexStamp stamp = file_version(index);
    auto text = read_file_if_exists(index);
    if (!text) return Err{std::move(text).error()};
    auto load = load_index_text(store, *text);
    if (!load) return Err{std::move(load).error()};
    // Only a valid index, or an empty library, is installed without the lock.
    if (load->kind == IndexLoad::Kind::Loaded) {
        install_index(store, std::move(load->maps), stamp, std::move(*text));
        return opened;
    }

    // Missing or corrupt: under the lock, read again or rebuild.
    auto lock = take_library_lock(store.root, k_library_lock_timeout);
    if (!lock) return Err{std::move(lock).error()};
    auto notice = load_or_rebuild_index(store, *lock);
    if (!notice) return Err{std::move(notice).error()};
    opened.notice = std::move(*notice);
    return opened;
}

Result<IndexLoad, LibraryError> load_index_text(const LibraryStore& store,
                                                const std::optional<std::string>& text) {
    IndexLoad load;
    if (text) {
        auto maps = parse_index(store.index_path(), *text);
        if (maps) {
            load.maps = std::move(*maps);
            return load;
        }
        // Read or other failures pass through unchanged; only a parse failure turns into
        // Kind::Corrupt with its reason.
        if (!maps.error().is<LibraryError::CorruptIndex>()) return Err{std::move(maps).error()};
        load.kind = IndexLoad::Kind::Corrupt;
        load.reason = std::move(maps.error().as<LibraryError::CorruptIndex>().reason);
        return load;
    }
    auto files = list_lap_files(store.root);
    if (!files) return Err{std::move(files).error()};
    // Without index.json and without .lap files the library is empty and counts as Loaded with
    // empty maps.
    if (!files->empty()) load.kind = IndexLoad::Kind::Missing;
    return load;
}

void install_index(LibraryStore& store, IndexMaps maps, IndexStamp stamp,
                   std::optional<std::string> text) {
    // Assigns only the IndexMaps base, so root is kept.
    static_cast<IndexMaps&>(store) = std::move(maps);
    store.index_stamp = stamp;
    store.index_text = std::move(text);
    store.laps_by_source.reset();
}

bool reload_index_if_changed(LibraryStore& store) {
    const fs::path index = store.index_path();
    IndexStamp stamp = file_version(index);
    // A stamp that could not be taken either time is none and equals none, so nothing is read.
    if (stamp == store.index_stamp) return false;

    auto text = read_file_if_exists(index);
    // A read error keeps the old stamp, so the next call tries again.
    if (!text) return false;
    if (!*text) {
        // The file is gone: the library became empty.
        if (store.index_text) {
            install_index(store, IndexMaps{}, stamp, std::nullopt);
            return true;
        }
        // The stamp is taken even when nothing changes, so the next unchanged call costs only the
        // metadata check.
        store.index_stamp = stamp;
        return false;
    }
    // Same bytes under a new stamp: only the stamp moves, and the maps and cache are kept.
    if (store.index_text && **text == *store.index_text) {
        store.index_stamp = stamp;
        return false;
    }
    auto maps = parse_index(index, **text);
    // A parse failure keeps the old stamp and maps, so the next call reads again.
    if (!maps) return false;
    install_index(store, std::move(*maps), stamp, std::move(*text));
    return true;
}

Result<void, LibraryError> save_index(LibraryStore& store) {
    store.laps_by_source.reset();
    const fs::path index = store.index_path();
    auto bytes = index_to_json(store, index);
    Result<void, LibraryError> written =
        bytes ? write_file_atomic(index, *bytes) : Result<void, LibraryError>(Err{bytes.error()});
    if (!written) {
        // Clearing both makes the next reload differ from any stamp it takes and skip the
        // same-bytes shortcut, so it rereads the file.
        store.index_stamp.reset();
        store.index_text.reset();
        return written;
    }
    store.index_stamp = file_version(index);
    store.index_text = std::move(*bytes);
    return Ok{};
}

const SourceRecord* find_source(const LibraryStore& store, const fs::path& path) {
    auto it = store.sources.find(source_key(path));
    return it == store.sources.end() ? nullptr : &it->second;
}

SourceRecord* find_source(LibraryStore& store, const fs::path& path) {
    auto it = store.sources.find(source_key(path));
    return it == store.sources.end() ? nullptr : &it->second;
}

const SourceRecord* find_lap_source(const LibraryStore& store, const LapEntry& lap) {
    return find_source(store, path_of(lap.source));
}

// A linear scan over every lap, computing the source key of each.
std::vector<const LapEntry*> laps_of_source(const IndexMaps& maps, std::string_view key) {
    std::vector<const LapEntry*> laps;
    for (const auto& [id, lap] : maps.laps)
        if (source_key(path_of(lap.source)) == key) laps.push_back(&lap);
    std::sort(laps.begin(), laps.end(), [](const LapEntry* a, const LapEntry* b) {
        if (a->record.first_sample != b->record.first_sample)
            return a->record.first_sample < b->record.first_sample;
        return a->id < b->id;
    });
    return laps;
}

DeletedLaps delete_source_laps(LibraryStore& store, std::string_view key) {
    std::vector<std::string> ids;
    // Identifiers are copied first because erasing from store.laps below would invalidate the
    // pointers that laps_of_source returns.
    for (const LapEntry* lap : laps_of_source(store, key)) ids.push_back(lap->id);

    DeletedLaps result;
    for (const auto& id : ids) {
        // Identifiers come from a validated index or from the import; one
        // that breaks the rule never becomes a path.
        if (!lap_id_rule_holds(id)) continue;
        auto removed = remove_file_if_exists(lap_file_path(store.root, id));
        if (!removed) {
            if (!result.first_error) result.first_error = std::move(removed).error();
            continue;
        }
        // The entry goes only after its file was removed or was already absent; the first failure
        // is kept and later ones dropped.
        store.laps.erase(id);
        ++result.removed;
    }
    // The maps changed: the cache of laps per source no longer holds.
    if (result.removed > 0) store.laps_by_source.reset();
    return result;
}

SourceRecord clone_source_record(const SourceRecord& source) { return source; }

}  // namespace qel
