#include "library/source_removal.h"

#include <algorithm>
#include <utility>

#include "library/index_rebuild.h"
#include "library/labels.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/library_lock.h"
#include "library/source_match.h"
#include "platform/file_meta.h"
#include "platform/monotonic_clock.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// Without exclusion: the source's laps go, its copies are marked to be read
// again (only when laps were deleted: a copy of an empty source loses
// nothing it could take over).
Result<void, LibraryError> remove_own_source(LibraryStore& store, const std::string& key,
                                             const SourceRecord& own, SourceRemoval& out) {
    DeletedLaps deleted = delete_source_laps(store, key);
    if (!deleted.first_error) store.sources.erase(key);
    out.removed = deleted.removed;

    if (deleted.removed > 0) {
        const std::string recording = recording_id(own.session);
        for (auto& [other_key, source] : store.sources) {
            if (other_key == key || recording_id(source.session) != recording) continue;
            source.mtime_unix_ns = 0;
            out.marked_for_reimport.push_back(source.path.text());
        }
    }

    // The deletions that succeeded and the marks are saved also when a lap
    // file stayed; a save error wins.
    if (auto saved = save_index(store); !saved) {
        out.marked_for_reimport.clear();
        return saved;
    }
    if (deleted.first_error) return Err{std::move(*deleted.first_error)};
    return Ok{};
}

// With exclusion: settings.json first, then every source of the recording,
// the copies before the named source.
Result<void, LibraryError> remove_excluded_recording(LibraryStore& store, const LibraryLock& lock,
                                                     const std::string& key,
                                                     const SourceRecord& own,
                                                     const SourceRemovalRequest& request,
                                                     SourceRemoval& out) {
    // The exclusion already on the list wins over a new one.
    const Exclusion fresh = make_exclusion(own, request.excluded_unix, request.label_language);
    std::optional<Exclusion> reported;
    auto changed =
        change_exclusion_list(store.root, lock, [&](std::vector<ExclusionElement>& list) {
            for (const ExclusionElement& element : list) {
                const Exclusion* existing = std::get_if<Exclusion>(&element);
                if (existing != nullptr && existing->recording == fresh.recording) {
                    reported = *existing;
                    return;
                }
            }
            list.emplace_back(fresh);
            reported = fresh;
        });
    if (!changed) return changed;

    // Every source of the recording, the named one last.
    std::vector<std::string> keys;
    SourceMapIterator it = store.sources.cbegin();
    while (auto found = find_source_by_recording(it, store.sources.cend(), reported->recording))
        keys.push_back(std::move(*found));
    std::stable_partition(keys.begin(), keys.end(), [&](const std::string& k) { return k != key; });

    std::optional<LibraryError> first_error;
    for (const std::string& k : keys) {
        DeletedLaps deleted = delete_source_laps(store, k);
        out.removed += deleted.removed;
        if (deleted.first_error) {
            if (!first_error) first_error = std::move(deleted.first_error);
            continue;
        }
        auto source = store.sources.find(k);
        if (k != key) {
            out.removed_copies.push_back(source->second.path.text());
            store.sources.erase(source);
        } else if (!first_error) {
            store.sources.erase(source);
        } else {
            // A copy kept laps of this recording: the record stays, to be
            // read again, rather than leaving laps without their source.
            source->second.mtime_unix_ns = 0;
        }
    }
    out.excluded = std::move(reported);

    if (auto saved = save_index(store); !saved) return saved;
    if (first_error) return Err{std::move(*first_error)};
    return Ok{};
}

}  // namespace

std::optional<std::string> find_source_by_recording(SourceMapIterator& it, SourceMapIterator end,
                                                    std::string_view recording) {
    while (it != end) {
        const SourceMapIterator here = it++;
        if (recording_id(here->second.session) == recording) return here->first;
    }
    return std::nullopt;
}

Result<SourceRemoval, LibraryError> remove_library_source(LibraryStore& store, const fs::path& path,
                                                          const SourceRemovalRequest& request) {
    // The key of the path as typed: absolute, lower case.
    const fs::path absolute = absolute_or_given(path);
    const std::string key = source_key(absolute);

    // The lock, held until the function returns.
    auto lock = take_library_lock(store.root, k_library_lock_timeout);
    if (!lock) return Err{std::move(lock).error()};

    // What other processes wrote since the last step.
    SourceRemoval out;
    auto notice = load_or_rebuild_index(store, *lock);
    if (!notice) return Err{std::move(notice).error()};
    out.notice = std::move(*notice);

    // The source under the key, unless the path names its twin: another
    // file whose path differs only in letter case is not that source.
    auto found = store.sources.find(key);
    if (found == store.sources.end()) return Err{LibraryError::UnknownSource{absolute}};
    const fs::path stored = path_of(found->second.path);
    if (match_source(absolute, stored) == SourceMatch::Twin)
        return Err{LibraryError::CaseClash{absolute, stored}};
    const SourceRecord own = found->second;
    out.file = own.path.text();

    // The edits and the save.
    auto done = request.exclude ? remove_excluded_recording(store, *lock, key, own, request, out)
                                : remove_own_source(store, key, own, out);
    if (!done) return Err{std::move(done).error()};
    return out;
}

std::int64_t exclusion_time_now() {
    const std::int64_t ns = wall_clock_now_ns();
    return ns < 0 ? 0 : ns / 1'000'000'000;
}

}  // namespace qel
