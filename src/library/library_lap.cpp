#include "library/library_lap.h"

#include <string>
#include <utility>

#include "library/index_file.h"
#include "library/library_folder.h"
#include "library/library_lock.h"
#include "platform/folder.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// A missing file, one that fails its checks or one holding another lap can be
// restored by an import; any other failure is not the lap's damage.
bool is_damage(const LibraryError& error) {
    if (error.is<LibraryError::Read>()) return error.as<LibraryError::Read>().source.not_found();
    return error.is<LibraryError::CorruptLapFile>() || error.is<LibraryError::LapIdMismatch>();
}

// The recording file is gone: its metadata (links followed) cannot be read or
// does not describe a regular file.
bool source_is_missing(const fs::path& source) {
    auto metadata = file_metadata(source);
    return !metadata || metadata->kind != FileKind::File;
}

// Sets mtime_unix_ns 0 for the source in a freshly read index.json, under the
// lock. True when the file holds the mark afterwards.
bool mark_source_for_reread(const fs::path& root, const fs::path& source) {
    auto lock = take_library_lock(root, k_damaged_lap_lock_timeout);
    if (!lock) return false;
    const fs::path index = library_index_path(root);
    auto text = read_file_if_exists(index);
    if (!text || !*text) return false;
    auto maps = parse_index(index, **text);
    if (!maps) return false;
    auto it = maps->sources.find(source_key(source));
    if (it == maps->sources.end()) return false;
    if (it->second.mtime_unix_ns == 0) return true;
    it->second.mtime_unix_ns = 0;
    return write_index_file(*maps, index).ok();
}

}  // namespace

Result<LapFile, LibraryError> open_library_lap(const LibraryStore& store, std::string_view id) {
    // Step 1: a lap of the index; its identifier alone names its file.
    auto entry = store.laps.find(id);
    if (entry == store.laps.end() || !lap_id_rule_holds(id))
        return Err{LibraryError{LibraryError::UnknownLap{std::string(id)}}};

    // Step 2: the file, read strictly, must hold this lap.
    const fs::path path = lap_file_path(store.root, id);
    auto file = read_lap_file(path);
    std::optional<LibraryError> failure;
    if (file) {
        if (file->id == id) return std::move(*file);
        failure = LibraryError{LibraryError::LapIdMismatch{path, std::string(id), file->id}};
    } else {
        failure = std::move(file).error();
    }

    // Step 3: only damage that an import can repair marks the recording.
    if (!is_damage(*failure)) return Err{std::move(*failure)};

    // Step 4: why, whether the recording is still there, and the mark.
    const fs::path source = path_of(entry->second.source);
    LibraryError::DamagedLap damaged;
    damaged.id = std::string(id);
    damaged.source = {failure->chain_text(Language::En), failure->chain_text(Language::Pl)};
    damaged.source_path = source;
    damaged.source_missing = source_is_missing(source);
    damaged.marked = mark_source_for_reread(store.root, source);
    return Err{LibraryError{std::move(damaged)}};
}

}  // namespace qel
