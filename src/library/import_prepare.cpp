/*
 * Prepares one recording for import without changing anything another process reads.
 * prepare_import checks the file's metadata and the in-memory index first and stops early for an
 * unchanged source, for a found file when the exclusion list is unreadable, or for a file the
 * excluded-files cache already covers. Otherwise it reads the session and samples and hands back
 * the recording as an ExcludedFile for the cache or as a PreparedImport. For a PreparedImport,
 * write_lap_files has already cut each whole lap into a temporary file that the returned
 * PreparedLapFiles owns. find_unchanged_source answers from the store's source map and fills the
 * store's laps_by_source cache the first time it needs it.
 */
#include "library/import_prepare.h"

#include <algorithm>
#include <map>
#include <utility>

#include "analysis/lap_detection.h"
#include "library/atomic_write.h"
#include "library/lap_file.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/sample_slice.h"
#include "library/session_check.h"
#include "library/source_match.h"
#include "model/lap_ref.h"
#include "model/sample_table.h"
#include "platform/file_meta.h"
#include "platform/folder.h"
#include "platform/path_text.h"
#include "telemetry/ibt_file.h"
#include "telemetry/sample_table_reader.h"
#include "telemetry/session_summary.h"
#include "telemetry/session_yaml.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// The tuning the library cuts laps with.
LapDetectOptions import_detect_options() {
    // Built fresh on each call and used for every import, so changing any value here changes where
    // laps are cut in every later import.
    LapDetectOptions o;
    o.wrap_high = 0.99;
    o.wrap_low = 0.01;
    o.max_pct_step = 0.01;
    o.min_pct_coverage = 0.001;
    o.official_delay_s = 0.5;
    o.official_window_s = 2.0;
    o.glitch_window_s = 0.5;
    o.vote_window_s = 0.5;
    o.fallback_samples = 30;
    o.max_samples = 10000;
    return o;
}

// Writes every lap that can be cut whole as a temporary .lap file. A lap
// whose range lies (partly) outside the table is left out without a trace.
Result<PreparedLapFiles, LibraryError> write_lap_files(const fs::path& root,
                                                       const fs::path& import_path,
                                                       const SessionInfo& session,
                                                       const SourceRef& source,
                                                       const SampleTable& table) {
    // Lap sample numbers count from the start of the whole recording, not from any slice.
    const std::vector<LapRecord> laps = detect_laps(table, import_detect_options());
    // Labels over every detected lap, before any is left out.
    const std::vector<std::string> labels = lap_labels(laps);
    // prepare_import sets record_count to the length of this same table, so the valid sample
    // indices are 0 to n - 1.
    const std::uint64_t n = source.record_count;
    const PathText source_text = path_text_of(import_path);

    PreparedLapFiles written;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const LapRecord& lap = laps[i];
        // Skips the lap when the table is empty, the range is reversed, or either end lies past
        // the last sample. With n = 100, a lap ending at sample 100 is skipped.
        if (n == 0 || lap.first_sample > lap.last_sample || lap.first_sample >= n ||
            lap.last_sample >= n)
            continue;
        // One sample of margin on either side where the recording has it.
        const std::uint64_t start = lap.first_sample == 0 ? 0 : lap.first_sample - 1;
        // n - 1 cannot wrap because n > 0 was checked, and last_sample + 1 cannot overflow because
        // last_sample < n. For first 10, last 50, n = 100 the slice is 9..51; a lap ending at 99
        // keeps end 99.
        const std::uint64_t end = std::min(n - 1, lap.last_sample + 1);

        LapFile file;
        file.session = session;
        file.lap = lap;
        // Rebases the lap onto the slice: first_sample 10 with start 9 becomes 1, and last_sample
        // 50 becomes 41.
        file.lap.first_sample = lap.first_sample - start;
        file.lap.last_sample = lap.last_sample - start;
        // The identifier is computed from the unshifted lap, so it does not depend on the margin.
        file.id = lap_id(session, lap);
        file.source = source;
        file.slice_start = start;
        file.samples = slice_samples(table, start, end);

        const fs::path final_path = lap_file_path(root, file.id);
        auto bytes = encode_lap_file(file);
        // An early return destroys `written`, and its destructor deletes the temporary files of
        // the laps already written.
        if (!bytes) return Err{write_error_with_text(final_path, bytes.error())};
        // Counted from the slice, so the count includes the margin samples.
        const std::uint64_t sample_count = sample_table_len(file.samples);
        auto temp = write_temp_file_from_vec(final_path, std::move(bytes).value());
        if (!temp) return Err{std::move(temp).error()};

        PreparedLapFile prepared;
        // Moving the id is fine here because final_path was already built from it.
        prepared.entry.id = std::move(file.id);
        prepared.entry.source = source_text;
        prepared.entry.label = labels[i];
        // The index entry keeps the unshifted, recording-relative sample numbers; only the lap
        // file stores rebased ones.
        prepared.entry.record = lap;
        prepared.entry.sample_count = sample_count;
        prepared.entry.slice_start = start;
        prepared.temp_path = std::move(temp).value();
        written.push_back(std::move(prepared));
    }
    // Moving the list into the result passes ownership of the temporary files along; the move
    // constructor empties the local list so they are not deleted.
    return written;
}

}  // namespace

LibraryError import_read_error(const fs::path& path, IbtError error) {
    return LibraryError::Ibt{path, std::move(error)};
}

Bilingual unreadable_exclusions_warning(const Bilingual& reason) {
    return Bilingual{
        "cannot read the exclusion list (" + reason.en +
            "), so automatic import skips this file; fix or remove the settings file, and an "
            ".ibt file given explicitly imports normally",
        "nie można odczytać listy wykluczeń (" + reason.pl +
            "), więc import automatyczny pomija ten plik; popraw albo usuń plik ustawień, a "
            "plik .ibt podany wprost zaimportujesz normalnie"};
}

ImportResult not_imported_result(fs::path file, ImportStatus status, std::uint64_t record_count) {
    ImportResult r;
    r.file = std::move(file);
    r.status = status;
    r.record_count = record_count;
    return r;
}

// Lists the laps in the order of laps_by_source, so a file whose key maps to no list is reported
// with zero laps.
std::optional<ImportResult> find_unchanged_source(LibraryStore& store, const fs::path& path,
                                                  std::string_view key, std::uint64_t size,
                                                  std::uint64_t mtime_unix_ns) {
    auto found = store.sources.find(key);
    if (found == store.sources.end()) return std::nullopt;
    const SourceRecord& source = found->second;
    // 0 marks a source to be read again: it never counts as unchanged, not
    // even for a file dated before 1970.
    if (source.mtime_unix_ns == 0 || source.size != size || source.mtime_unix_ns != mtime_unix_ns)
        return std::nullopt;

    // The cache is built from all of store.laps as they are at this call. Each source's ids are
    // sorted by (first_sample, id), so two laps starting at the same sample are ordered by
    // identifier.
    if (!store.laps_by_source) {
        std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>, std::less<>>
            grouped;
        for (const auto& [id, lap] : store.laps)
            grouped[source_key(path_of(lap.source))].emplace_back(lap.record.first_sample, id);
        std::map<std::string, std::vector<std::string>, std::less<>> cache;
        for (auto& [k, list] : grouped) {
            std::sort(list.begin(), list.end());
            std::vector<std::string>& ids = cache[k];
            ids.reserve(list.size());
            for (auto& item : list) ids.push_back(std::move(item.second));
        }
        store.laps_by_source = std::move(cache);
    }

    ImportResult result;
    result.file = path;
    result.status = ImportStatus::Unchanged;
    result.record_count = source.record_count;
    // An id in the cache that store.laps no longer holds is passed over, not reported as an error.
    if (auto ids = store.laps_by_source->find(key); ids != store.laps_by_source->end()) {
        for (const std::string& id : ids->second)
            if (auto lap = store.laps.find(id); lap != store.laps.end())
                result.laps.push_back(lap->second);
    }
    // added and removed stay 0: an unchanged source only keeps the laps it has.
    result.kept = result.laps.size();
    result.yaml_warning = source.session.yaml_warning;
    return result;
}

Result<ImportOutcome, LibraryError> prepare_import(LibraryStore& store, const fs::path& path,
                                                   bool explicit_file,
                                                   const ExclusionState& exclusions) {
    // The absolute import path names the file everywhere below.
    const fs::path import_path = absolute_or_given(path);

    // Metadata with links followed; only a regular file is a recording.
    auto meta = file_metadata(import_path);
    if (!meta) return Err{LibraryError::Read{import_path, meta.error()}};
    if (meta->kind != FileKind::File) return Err{LibraryError::NotAFile{import_path}};
    const std::uint64_t size = meta->size;
    // A file with no modification time gets 0. find_unchanged_source never matches 0, so such a
    // file is never Unchanged.
    const std::uint64_t mtime_unix_ns = meta->mtime_unix_ns.value_or(0);
    // The key comes from the absolute path, as the keys of store.sources do, so lookups below
    // compare like with like.
    std::string key = source_key(import_path);

    // A source of this key that is another file (a twin) is not this
    // recording: never unchanged, and an error only once the file would be
    // imported.
    std::optional<LibraryError> twin;
    if (auto held = store.sources.find(key); held != store.sources.end()) {
        const fs::path held_path = path_of(held->second.path);
        // A twin sets only `twin` here. The check below then skips find_unchanged_source, and the
        // CaseClash error waits until the file would actually be imported.
        if (match_source(import_path, held_path) == SourceMatch::Twin)
            twin = LibraryError{LibraryError::CaseClash{import_path, held_path}};
    }

    // Unchanged sources first, explicit or not, excluded or not.
    if (!twin)
        if (auto unchanged = find_unchanged_source(store, import_path, key, size, mtime_unix_ns))
            return ImportOutcome{std::move(*unchanged)};

    // Exclusion rules for files found in folders or by patterns.
    if (!explicit_file) {
        // The unreadable exclusion list is handled before the file is opened. The file is reported
        // Skipped with record count 0 and the reason from settings.json in its warning.
        if (!exclusions) {
            ImportResult skipped = not_imported_result(import_path, ImportStatus::Skipped, 0);
            skipped.warning = unreadable_exclusions_warning(exclusions.error());
            return ImportOutcome{std::move(skipped)};
        }
        // The cache speaks for the file it was made from, not for another
        // file whose path differs only in letter case.
        auto cached = store.excluded_files.find(key);
        // The cached entry counts only if the size and time match, its recording is still in the
        // exclusion set, and its path names this same file. If any condition fails, the file is
        // read to decide.
        if (cached != store.excluded_files.end() && cached->second.size == size &&
            cached->second.mtime_unix_ns == mtime_unix_ns &&
            exclusions->count(cached->second.recording) != 0 &&
            match_source(import_path, path_of(cached->second.path)) == SourceMatch::Same)
            return ImportOutcome{not_imported_result(import_path, ImportStatus::Excluded,
                                                     cached->second.record_count)};
    }

    // Open the recording and read its headers and session text.
    auto opened = open_ibt(import_path);
    if (!opened) return Err{import_read_error(import_path, std::move(opened).error())};
    SessionInfo session;
    std::string recording;
    SampleTable table;
    {
        IbtFile ibt = std::move(opened).value();
        // The session is built from both the parsed session text and the header values. The
        // recording id below is derived from that session.
        session = build_session_info(parse_session_yaml(ibt.session_info_text),
                                     session_header_values(ibt));
        recording = recording_id(session);

        // Checked before the twin error and before the samples are read, so an excluded twin is
        // reported as excluded rather than as CaseClash. The cached record count here is the
        // header's, not the number of samples read.
        if (!explicit_file && exclusions->count(recording) != 0) {
            ExcludedFile excluded;
            excluded.path = path_text_of(import_path);
            excluded.size = size;
            excluded.mtime_unix_ns = mtime_unix_ns;
            excluded.record_count = ibt.record_count;
            excluded.recording = std::move(recording);
            return ImportOutcome{std::move(excluded)};
        }
        if (twin) return Err{std::move(*twin)};
        // A non-finite value in the session stops the import, naming the field and its value.
        if (auto field = find_nonfinite_session_field(session))
            return Err{LibraryError::InvalidSession{import_path, field->label, field->value}};

        // The sample table; the file is closed when `ibt` goes out of scope.
        auto samples = read_ibt_samples(ibt);
        if (!samples) return Err{import_read_error(import_path, std::move(samples).error())};
        // Checked separately after the samples are read, so an I/O error recorded on the byte
        // source fails the import even when read_ibt_samples returned a table.
        if (auto failed = ibt.bytes.read_error())
            return Err{import_read_error(import_path, IbtError::Io{import_path, *failed})};
        table = std::move(samples).value();
    }

    // The library and laps folders exist even when no lap follows.
    if (auto made = ensure_dir(store.root); !made) return Err{std::move(made).error()};
    // The laps folder must exist before write_lap_files writes temporary files beside their final
    // paths.
    if (auto made = ensure_dir(library_laps_dir(store.root)); !made)
        return Err{std::move(made).error()};

    // The record count is the number of samples actually read, and write_lap_files bounds every
    // lap by it.
    SourceRef source{import_path, size, mtime_unix_ns, sample_table_len(table)};
    auto laps = write_lap_files(store.root, import_path, session, source, table);
    // On failure no temporary file remains: write_lap_files deleted any it had written when its
    // list went out of scope.
    if (!laps) return Err{std::move(laps).error()};

    PreparedImport prepared;
    prepared.record.path = path_text_of(import_path);
    prepared.record.size = size;
    prepared.record.mtime_unix_ns = mtime_unix_ns;
    prepared.record.record_count = source.record_count;
    prepared.record.session = std::move(session);
    prepared.path = import_path;
    prepared.source_key = std::move(key);
    prepared.recording = std::move(recording);
    // The PreparedLapFiles move carries ownership, so the temporary files now live and die with
    // the PreparedImport.
    prepared.laps = std::move(laps).value();
    prepared.size = size;
    prepared.mtime_unix_ns = mtime_unix_ns;
    prepared.explicit_file = explicit_file;
    return ImportOutcome{std::move(prepared)};
}

}  // namespace qel
