// LibraryStore: the open library of one process: its folder, the three maps
// of index.json and what the process last saw of index.json on disk.
//
// Opening reads index.json without the lock, so listing or showing laps never
// waits for an import elsewhere. Only when the index must be rebuilt
// (index.json missing while .lap files exist, or corrupt) does opening take
// the lock and hand over to `load_or_rebuild_index` (index_rebuild.h). The
// store never keeps the lock: whoever edits the maps takes it around the edit
// and `save_index`.
//
// A store notices other processes' writes by the stamp of index.json (size,
// modification time and inode; every atomic replacement makes a new inode).
// The stamp of a read is taken before the text is read, so a change landing
// between the two is seen by the next comparison. An unchanged file costs one
// metadata call; a rewrite with the same bytes costs one read and one
// comparison and keeps the maps and the laps_by_source cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/index_file.h"
#include "library/library_error.h"
#include "model/bilingual.h"
#include "model/result.h"
#include "platform/file_meta.h"

namespace qel {

// What was seen of index.json: none when it could not be examined.
using IndexStamp = std::optional<FileVersion>;

struct LibraryStore : IndexMaps {
    explicit LibraryStore(std::filesystem::path library_root) : root(std::move(library_root)) {}

    std::filesystem::path root;  // absolute library folder
    // index.json as last read or written; none when it did not exist and
    // after a failed save.
    std::optional<std::string> index_text;
    IndexStamp index_stamp;
    // Source key -> identifiers of its laps, built on demand by the import;
    // dropped whenever the maps change.
    std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> laps_by_source;

    std::filesystem::path index_path() const;
};

struct OpenedLibrary {
    LibraryStore store;
    std::optional<Bilingual> notice;  // the rebuild's notice, for a warning
};

// The outcome of turning index.json text into maps.
struct IndexLoad {
    enum class Kind : std::uint8_t {
        Loaded,   // valid, or no index.json and no .lap file (empty maps)
        Missing,  // no index.json but .lap files: rebuild
        Corrupt,  // index.json fails to parse: rebuild
    };
    Kind kind = Kind::Loaded;
    IndexMaps maps;    // Loaded
    Bilingual reason;  // Corrupt: the CorruptIndex reason
};

Result<OpenedLibrary, LibraryError> open_library(std::filesystem::path root);
Result<IndexLoad, LibraryError> load_index_text(const LibraryStore& store,
                                                const std::optional<std::string>& text);
// Replaces the maps, text and stamp; drops laps_by_source.
void install_index(LibraryStore& store, IndexMaps maps, IndexStamp stamp,
                   std::optional<std::string> text);
// True when another process changed index.json and the maps were replaced;
// read and parse failures keep everything (the next call tries again).
bool reload_index_if_changed(LibraryStore& store);
// Writes the maps to index.json atomically. Call with the lock held.
Result<void, LibraryError> save_index(LibraryStore& store);

const SourceRecord* find_source(const LibraryStore& store, const std::filesystem::path& path);
SourceRecord* find_source(LibraryStore& store, const std::filesystem::path& path);
const SourceRecord* find_lap_source(const LibraryStore& store, const LapEntry& lap);

// The laps whose source has this key, by first_sample, then identifier.
std::vector<const LapEntry*> laps_of_source(const IndexMaps& maps, std::string_view key);

struct DeletedLaps {
    std::uint64_t removed = 0;
    std::optional<LibraryError> first_error;
};
// Deletes the .lap file of every lap of the source and its entry; a file that
// cannot be deleted keeps its entry. The source record and index.json are
// left to the caller (under the lock).
DeletedLaps delete_source_laps(LibraryStore& store, std::string_view key);

SourceRecord clone_source_record(const SourceRecord& source);

}  // namespace qel
