/*
 * Turns a batch of import entries into one slot per entry, in entry order. Explicit entries are
 * prepared first with an empty exclusion set; found entries follow, checked against the exclusion
 * list minus the recordings the explicit entries named. Each plan keeps its entry index through
 * `commit_imports`, whose results are written back into the slots, and `import_batch` then renders
 * every slot as a report for the sink.
 */
#include "library/import_batch.h"

#include <algorithm>
#include <map>
#include <utility>

#include "library/import_prepare.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/source_match.h"
#include "platform/file.h"
#include "platform/file_meta.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

std::string import_status_label(ImportStatus status, Language lang) {
    const bool pl = lang == Language::Pl;
    switch (status) {
        case ImportStatus::Added: return pl ? "zaimportowano" : "imported";
        case ImportStatus::Updated: return pl ? "zaktualizowano" : "updated";
        case ImportStatus::Unchanged: return pl ? "bez zmian" : "unchanged";
        case ImportStatus::Excluded: return pl ? "pominięto (wykluczone)" : "skipped (excluded)";
        case ImportStatus::Skipped: return pl ? "pominięto" : "skipped";
    }
    // Reached only by a status value outside the listed cases, which gets an empty label.
    return {};
}

// Flattens a result into report form: paths become UTF-8 text, the warning is rendered in `lang`,
// and the lap count is the number of laps in the result.
ImportFileReport import_file_report(const ImportResult& result, Language lang) {
    ImportFileResult r;
    r.file = path_to_utf8(result.file);
    r.status = result.status;
    r.status_label = import_status_label(result.status, lang);
    r.record_count = result.record_count;
    r.lap_count = result.laps.size();
    r.added = result.added;
    r.kept = result.kept;
    r.removed = result.removed;
    r.yaml_warning = result.yaml_warning;
    for (const fs::path& p : result.superseded) r.superseded.push_back(path_to_utf8(p));
    for (const fs::path& p : result.kept_by) r.kept_by.push_back(path_to_utf8(p));
    r.exclusion_lifted = result.exclusion_lifted;
    if (result.warning) r.warning = result.warning->in(lang);
    r.laps = result.laps;
    return r;
}

ImportFileReport import_file_report(const fs::path& file, const LibraryError& error,
                                    Language lang) {
    return ImportFileError{path_to_utf8(file), error.chain_text(lang)};
}

// The slots start empty. Preparation fills some of them, commit fills the rest by entry index, and
// any slot still empty at the end becomes BatchFailed.
BatchOutcome run_import_batch(LibraryStore& store, std::vector<ImportEntry> entries) {
    BatchOutcome out;
    if (entries.empty()) return out;

    // See what other processes committed, for the unchanged tests.
    (void)reload_index_if_changed(store);

    std::vector<std::optional<ImportSlot>> slots(entries.size());
    std::vector<std::pair<std::size_t, std::string>> explicit_recordings;
    std::vector<std::pair<std::uint64_t, PreparedImport>> prepared;
    std::vector<ExcludedFile> excluded;
    ExclusionState exclusions = ExclusionSet{};
    // The path of each source key prepared so far: a later file of the same
    // key is another recording when its path names another file.
    std::map<std::string, fs::path, std::less<>> prepared_paths;

    // Explicit entries first, then the found ones.
    for (const bool explicit_pass : {true, false}) {
        // The found pass is skipped when every entry is explicit, so the exclusion list is not
        // read then. Otherwise the explicit recordings are removed from the loaded set, so a found
        // file of a recording also named directly is not excluded.
        if (!explicit_pass) {
            const bool any_found =
                std::any_of(entries.begin(), entries.end(),
                            [](const ImportEntry& e) { return !e.explicit_file; });
            if (!any_found) break;
            exclusions = load_excluded_recordings(store.root);
            if (exclusions)
                for (const auto& item : explicit_recordings) exclusions->erase(item.second);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].explicit_file != explicit_pass) continue;
            const fs::path& path = entries[i].path;
            auto outcome = prepare_import(store, path, explicit_pass, exclusions);
            // A preparation failure becomes that entry's error and never reaches the commit.
            if (!outcome) {
                slots[i] = ImportSlot{Err{std::move(outcome).error()}};
                continue;
            }
            ImportOutcome& o = outcome.value();
            if (auto* done = std::get_if<ImportResult>(&o)) {
                // An unchanged explicit file still lifts its recording's exclusion.
                if (explicit_pass)
                    if (const SourceRecord* source = find_source(store, done->file))
                        explicit_recordings.emplace_back(i, recording_id(source->session));
                slots[i] = ImportSlot{std::move(*done)};
            } else if (auto* file = std::get_if<ExcludedFile>(&o)) {
                slots[i] = ImportSlot{not_imported_result(
                    path_of(file->path), ImportStatus::Excluded, file->record_count)};
                excluded.push_back(std::move(*file));
            } else {
                auto& plan = std::get<PreparedImport>(o);
                // Only a file that would be imported clashes with its twin;
                // the plan is dropped with its temporary laps.
                auto earlier = prepared_paths.find(plan.source_key);
                // Only plans earlier in this batch are compared. Two files of one key whose paths
                // differ only in letter case (Twin) give the later one a CaseClash, and its plan
                // is dropped.
                if (earlier != prepared_paths.end() &&
                    match_source(plan.path, earlier->second) == SourceMatch::Twin) {
                    slots[i] = ImportSlot{
                        Err{LibraryError{LibraryError::CaseClash{plan.path, earlier->second}}}};
                    continue;
                }
                // `emplace` leaves an existing key alone, so the first path prepared for a key
                // stays the one later files are compared with.
                prepared_paths.emplace(plan.source_key, plan.path);
                if (explicit_pass) explicit_recordings.emplace_back(i, plan.recording);
                prepared.emplace_back(i, std::move(plan));
            }
        }
    }
    // Explicit plans were appended before found ones; sorting by entry index gives the commit the
    // entries' own order, and stability keeps equal indexes in place.
    std::stable_sort(prepared.begin(), prepared.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Lift the exclusions of the recordings imported directly.
    ExclusionSet lift;
    for (const auto& item : explicit_recordings) lift.insert(item.second);
    // The lift set also holds unchanged explicit files, since their recordings were recorded in
    // the explicit pass too.
    auto lifted = lift_exclusions(store.root, lift);

    CommitReport report = commit_imports(store, std::move(prepared), std::move(excluded), lift);
    // Commit results overwrite the slots by index, including those of plans it excluded or
    // skipped.
    for (auto& [index, slot] : report.results) slots[index] = std::move(slot);

    out.slots.reserve(slots.size());
    for (auto& slot : slots) {
        if (slot) {
            out.slots.push_back(std::move(*slot));
        } else {
            out.slots.push_back(ImportSlot{Err{LibraryError{LibraryError::BatchFailed{
                Bilingual{"the import returned no result", "import nie zwrócił wyniku"}}}}});
        }
    }

    // The rebuild notice goes with the first file that has a result.
    if (report.index_notice) {
        // The notice goes to the first successful slot only; it is dropped if every slot failed.
        for (ImportSlot& slot : out.slots) {
            if (slot) {
                append_import_warning(slot.value(), *report.index_notice);
                break;
            }
        }
    }

    // Only explicit entries whose slot succeeded are updated. A failed lift is appended as a
    // warning to each of them instead of setting `exclusion_lifted`.
    for (const auto& [index, recording] : explicit_recordings) {
        ImportSlot& slot = out.slots[index];
        if (!slot) continue;
        if (lifted) {
            slot->exclusion_lifted = lifted->lifted.count(recording) != 0;
        } else {
            append_import_warning(slot.value(), lifted.error());
        }
    }
    if (lifted) out.lift_unreadable = std::move(lifted->unreadable);
    return out;
}

// The paths are copied before the entries are moved, so an error slot can still be reported under
// its file's name.
Result<void, Error> import_batch(LibraryStore& store, std::vector<ImportEntry> entries,
                                 const ImportReportSink& sink,
                                 std::optional<Bilingual>* lift_unreadable) {
    if (entries.empty()) return Ok{};
    std::vector<fs::path> paths;
    paths.reserve(entries.size());
    for (const ImportEntry& e : entries) paths.push_back(e.path);

    BatchOutcome outcome = run_import_batch(store, std::move(entries));
    if (lift_unreadable != nullptr) *lift_unreadable = std::move(outcome.lift_unreadable);

    // The language is read once, so every report of the batch uses the same one.
    const Language lang = shared_language_value();
    for (std::size_t i = 0; i < outcome.slots.size(); ++i) {
        const ImportSlot& slot = outcome.slots[i];
        ImportFileReport report = slot ? import_file_report(slot.value(), lang)
                                       : import_file_report(paths[i], slot.error(), lang);
        // The first sink error is returned at once, and the reports of the later entries are never
        // sent.
        if (auto sent = sink(std::move(report)); !sent) return sent;
    }
    return Ok{};
}

}  // namespace qel
