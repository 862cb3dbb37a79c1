#include "library/index_rebuild.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "library/atomic_write.h"
#include "library/lap_file.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "model/lap_ref.h"
#include "model/text.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

Result<std::optional<Bilingual>, LibraryError> load_or_rebuild_index(LibraryStore& store,
                                                                     const LibraryLock& lock) {
    // Step 1: stamp, then text.
    const fs::path index = store.index_path();
    IndexStamp stamp = file_version(index);
    auto text = read_file_if_exists(index);
    if (!text) return Err{std::move(text).error()};

    // Step 2: the text this store already holds.
    if (*text && store.index_text && **text == *store.index_text) {
        store.index_stamp = stamp;
        return std::optional<Bilingual>{};
    }

    // Step 3: a valid index (or an empty library) is installed.
    auto load = load_index_text(store, *text);
    if (!load) return Err{std::move(load).error()};
    if (load->kind == IndexLoad::Kind::Loaded) {
        install_index(store, std::move(load->maps), stamp, std::move(*text));
        return std::optional<Bilingual>{};
    }

    // Step 4: the head of the notice; the stamp and text read are dropped.
    const std::string folder = path_to_utf8(store.root);
    Bilingual head;
    if (load->kind == IndexLoad::Kind::Missing) {
        head = {"no index in " + folder, "brak indeksu w " + folder};
    } else {
        head = {"corrupt index in " + folder + " (" + load->reason.en + ")",
                "uszkodzony indeks w " + folder + " (" + load->reason.pl + ")"};
    }

    // Step 5: the rebuild; steps 6 to 8: the notice.
    auto report = rebuild_index(store, lock);
    if (!report) return Err{std::move(report).error()};
    return std::optional<Bilingual>{rebuild_notice(head, *report)};
}

Bilingual rebuild_notice(const Bilingual& head, const RebuildReport& report) {
    const std::string files = std::to_string(report.lap_files);
    Bilingual reread;
    if (!report.marked_for_reimport.empty())
        reread = {", and its sources will be read again at the next import",
                  ", a przy następnym imporcie jego źródła zostaną odczytane ponownie"};
    Bilingual skipped;
    if (!report.warnings.empty()) {
        Bilingual joined = join_bilingual(report.warnings, "; ");
        skipped = {"; skipped: " + joined.en, "; pominięte: " + joined.pl};
    }
    return {head.en + "; rebuilt from " + files + " lap files" + reread.en + skipped.en,
            head.pl + "; odtworzono go z " + files + " plików okrążeń" + reread.pl + skipped.pl};
}

namespace {

// What the rebuild keeps of one lap file that passed the strict read.
struct ReadLap {
    std::string id;
    SourceRef source;
    SessionInfo session;
    LapRecord lap;  // first and last sample count within the file
    std::uint64_t slice_start = 0;
    std::uint64_t sample_count = 0;
};

using LapFileOutcome = Result<ReadLap, LibraryError>;

LapFileOutcome read_for_rebuild(const fs::path& path) {
    auto file = read_lap_file(path);
    if (!file) return Err{std::move(file).error()};
    ReadLap read;
    read.id = std::move(file->id);
    read.source = std::move(file->source);
    read.session = std::move(file->session);
    read.lap = file->lap;
    read.slice_start = file->slice_start;
    read.sample_count = sample_table_len(file->samples);
    return read;  // the samples are dropped here, file by file
}

// Reads every file strictly, on up to eight threads; outcome i belongs to
// file i, so the caller walks them in path order.
std::vector<LapFileOutcome> read_lap_files(const std::vector<fs::path>& files) {
    std::vector<std::optional<LapFileOutcome>> slots(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++)
            slots[i].emplace(read_for_rebuild(files[i]));
    };
    const std::size_t threads = std::min<std::size_t>(
        {std::max(1u, std::thread::hardware_concurrency()), 8, (files.size() + 7) / 8});
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
    }  // the helpers are joined here
    std::vector<LapFileOutcome> outcomes;
    outcomes.reserve(files.size());
    for (auto& slot : slots) outcomes.push_back(std::move(*slot));
    return outcomes;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::string file_name_text(const fs::path& path) { return path_to_utf8(path.filename()); }

// Whether a lap file's name is the name of its identifier's file: equal
// text, and where the file system ignores ASCII letter case, equal but for
// the case of ASCII letters (any other character must be equal).
bool lap_file_name_matches(std::string_view name, std::string_view expected) {
    if (!k_names_ignore_ascii_case) return name == expected;
    if (name.size() != expected.size()) return false;
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < name.size(); ++i)
        if (fold(name[i]) != fold(expected[i])) return false;
    return true;
}

Bilingual invalid_id_warning(const fs::path& path, const std::string& id) {
    const std::string where = path_to_utf8(path);
    const std::string shown = escape_lap_id(id);
    return {where + ": invalid lap identifier \"" + shown + "\", skipping",
            where + ": niedozwolony identyfikator okrążenia „" + shown + "”, pomijam"};
}

Bilingual name_mismatch_warning(const fs::path& path, const std::string& id) {
    const std::string where = path_to_utf8(path);
    return {where + ": the file name does not match the identifier \"" + id + "\", skipping",
            where + ": nazwa pliku nie pasuje do identyfikatora „" + id + "”, pomijam"};
}

SourceRecord source_of(const ReadLap& read) {
    SourceRecord source;
    source.path = path_text_of(read.source.path);
    source.size = read.source.size;
    source.mtime_unix_ns = read.source.mtime_unix_ns;
    source.record_count = read.source.record_count;
    source.session = read.session;
    return source;
}

LapEntry lap_entry_of(ReadLap& read) {
    LapEntry entry;
    entry.id = read.id;
    entry.source = path_text_of(read.source.path);
    entry.record = read.lap;
    // The file counts from its first stored sample, the index from the start
    // of the recording.
    entry.record.first_sample = add_saturating(read.lap.first_sample, read.slice_start);
    entry.record.last_sample = add_saturating(read.lap.last_sample, read.slice_start);
    entry.sample_count = read.sample_count;
    entry.slice_start = read.slice_start;
    return entry;
}

// The keys of the rebuilt sources to read again, by the marking rule; adds the
// old index's evidence to `unreadable`.
std::set<std::string> keys_to_mark(const IndexMaps& rebuilt, const std::optional<IndexMaps>& old,
                                   UnreadableLaps& unreadable) {
    if (old) {
        for (const auto& [id, lap] : old->laps)
            if (!rebuilt.laps.contains(id))
                unreadable.marked_keys.insert(source_key(path_of(lap.source)));
        for (const auto& [key, source] : old->sources)
            if (source.mtime_unix_ns == 0) unreadable.marked_keys.insert(key);
    }

    std::map<std::string, std::vector<std::string>> recordings;
    std::map<std::string, std::string> recording_of_key;
    for (const auto& [key, source] : rebuilt.sources) {
        std::string recording = recording_id(source.session);
        recordings[recording].push_back(key);
        recording_of_key.emplace(key, std::move(recording));
    }

    std::set<std::string> to_mark;
    for (const auto& [recording, keys] : recordings)
        if (keys.size() > 1) to_mark.insert(keys.begin(), keys.end());
    for (const auto& [key, recording] : recording_of_key) {
        if (!old || unreadable.marked_keys.contains(key) ||
            unreadable.damaged_recordings.contains(recording))
            to_mark.insert(key);
    }
    return to_mark;
}

}  // namespace

void note_unreadable_lap(UnreadableLaps& unreadable, const fs::path& lap_file) {
    const std::string name = path_exact_text(lap_file.filename());
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    if (is_valid_utf8(stem)) {
        if (auto recording = recording_id_of_lap_id(stem))
            unreadable.damaged_recordings.insert(std::move(*recording));
    }
    if (auto header = read_lap_header(lap_file)) {
        unreadable.marked_keys.insert(source_key(header->source.path));
        unreadable.damaged_recordings.insert(recording_id(header->session));
    }
}

void relabel_laps(IndexMaps& maps) {
    // Each lap's source key once, grouped by key.
    std::map<std::string, std::vector<LapEntry*>, std::less<>> by_source;
    for (auto& [id, lap] : maps.laps) {
        std::string key = source_key(path_of(lap.source));
        if (maps.sources.contains(key)) by_source[std::move(key)].push_back(&lap);
    }
    std::vector<LapRecord> records;
    for (auto& [key, laps] : by_source) {
        std::sort(laps.begin(), laps.end(), [](const LapEntry* a, const LapEntry* b) {
            if (a->record.first_sample != b->record.first_sample)
                return a->record.first_sample < b->record.first_sample;
            return a->id < b->id;
        });
        records.clear();
        for (const LapEntry* lap : laps) records.push_back(lap->record);
        std::vector<std::string> labels = lap_labels(records);
        for (std::size_t i = 0; i < laps.size(); ++i) laps[i]->label = std::move(labels[i]);
    }
}

Result<RebuildReport, LibraryError> rebuild_index(LibraryStore& store, const LibraryLock&) {
    RebuildReport report;

    // Step 1: stale temporary files of crashed writers.
    report.removed_temps = sweep_library_temp_files(store.root);

    // Step 2: the old index, when it is still valid.
    std::optional<IndexMaps> old;
    if (auto read = read_index_file(store.index_path()); read && *read) old = std::move(**read);

    // Step 3: the lap files in path order.
    auto files = list_lap_files(store.root);
    if (!files) return Err{std::move(files).error()};
    report.lap_files = files->size();

    // Step 4: every lap file, read strictly; the unusable ones are skipped.
    IndexMaps rebuilt;
    UnreadableLaps unreadable;
    std::vector<LapFileOutcome> outcomes = read_lap_files(*files);
    for (std::size_t i = 0; i < files->size(); ++i) {
        const fs::path& path = (*files)[i];
        LapFileOutcome& outcome = outcomes[i];
        if (!outcome) {
            const LibraryError& error = outcome.error();
            report.warnings.push_back(
                {error.chain_text(Language::En), error.chain_text(Language::Pl)});
            note_unreadable_lap(unreadable, path);
            continue;
        }
        ReadLap& read = *outcome;
        if (!lap_id_rule_holds(read.id)) {
            report.warnings.push_back(invalid_id_warning(path, read.id));
            note_unreadable_lap(unreadable, path);
            continue;
        }
        // The name must be the identifier's file name: on a file system that
        // tells letter case apart exactly "<id>.lap", since no other name can
        // be opened as this lap's file; on one that does not, up to ASCII case.
        if (!lap_file_name_matches(file_name_text(path), read.id + ".lap")) {
            report.warnings.push_back(name_mismatch_warning(path, read.id));
            note_unreadable_lap(unreadable, path);
            continue;
        }
        // The first file in path order names the record of its source.
        std::string key = source_key(read.source.path);
        if (!rebuilt.sources.contains(key))
            rebuilt.sources.emplace(std::move(key), source_of(read));
        std::string id = read.id;
        rebuilt.laps.insert_or_assign(std::move(id), lap_entry_of(read));
    }

    // Steps 5 to 9: mark the recordings to be read again.
    for (const std::string& key : keys_to_mark(rebuilt, old, unreadable)) {
        auto it = rebuilt.sources.find(key);
        if (it == rebuilt.sources.end()) continue;
        it->second.mtime_unix_ns = 0;
        report.marked_for_reimport.push_back(path_of(it->second.path));
    }

    // Step 10: the excluded files of a valid old index carry over.
    if (old) rebuilt.excluded_files = std::move(old->excluded_files);

    // Steps 11 to 13: labels, the new maps, index.json.
    relabel_laps(rebuilt);
    static_cast<IndexMaps&>(store) = std::move(rebuilt);
    store.laps_by_source.reset();
    if (auto saved = save_index(store); !saved) return Err{std::move(saved).error()};

    report.lap_count = store.laps.size();
    report.source_count = store.sources.size();
    return report;
}

}  // namespace qel
