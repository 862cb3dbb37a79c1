/*
 * Turns a file that the watcher reported ready into an import and then into exactly one output
 * event, updating the WatchSession along the way. import_ready_file prints Ready, takes the
 * settings stamp, runs a one-file batch and prints the event that ready_import_event builds from
 * the outcome. ready_import_event picks one of three branches: a failure schedules a retry, an
 * excluded or skipped file joins the settings wait set, and anything else counts as imported.
 */
#include "watch/ready_import.h"

#include <utility>
#include <vector>

#include "library/import_batch.h"
#include "model/bilingual.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// Splitting the count into whole seconds and a remainder keeps each part exact before the
// conversion, so 2,500,000,000 ns gives 2 + 0.5 = 2.5.
double secs_f64(std::chrono::nanoseconds d) {
    const auto secs = d.count() / 1000000000;
    const auto nanos = d.count() % 1000000000;
    return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
}

// An absent text stays absent; otherwise the text in the shared language is taken.
std::optional<std::string> pick(const std::optional<Bilingual>& text) {
    if (!text) return std::nullopt;
    return text->in(shared_language_value());
}

std::vector<std::string> path_texts(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& p : paths) texts.push_back(path_to_utf8(p));
    return texts;
}

// The batch of one file found by the watcher; its only slot is the outcome.
Result<ImportResult, LibraryError> import_one_found_file(LibraryStore& store,
                                                         const std::filesystem::path& path) {
    std::vector<ImportEntry> entries{ImportEntry{path, false}};
    BatchOutcome batch = run_import_batch(store, std::move(entries));
    // An empty slot list still becomes a failure, so the caller reports it and schedules a retry
    // instead of losing the file.
    if (batch.slots.empty()) {
        return Err{LibraryError{LibraryError::BatchFailed{
            Bilingual{"the import returned no result", "import nie zwrócił wyniku"}}}};
    }
    return std::move(batch.slots.front());
}

}  // namespace

WatchOutputEvent ready_import_event(WatchSession& session, const std::filesystem::path& path,
                                    const FileStamp& stamp,
                                    const std::optional<FileStamp>& settings_stamp,
                                    Result<ImportResult, LibraryError> outcome) {
    const Language lang = shared_language_value();
    // A failure: schedule the next attempt.
    if (!outcome.ok()) {
        const auto now = std::chrono::steady_clock::now();
        // When no delay comes back, retry_in_secs is left unset in the event.
        const auto delay = schedule_retry(session.retry, path, stamp, now);
        watch_event::ImportError e;
        e.path = path_to_utf8(path);
        e.error = outcome.error().chain_text(lang);
        e.attempt = retry_attempts(session.retry, path);
        if (delay) e.retry_in_secs = secs_f64(*delay);
        return e;
    }
    ImportResult& result = outcome.value();
    // Any success clears the path's pending retry, so an earlier failure triggers no further
    // attempt.
    remove_retry(session.retry, path);
    // Kept out by the settings: wait for settings.json to change.
    if (result.status == ImportStatus::Excluded || result.status == ImportStatus::Skipped) {
        // Only the first path into an empty set sets the stamp and check time; later paths join
        // without pushing the next comparison back.
        if (session.waiting_for_settings.empty()) {
            session.settings_stamp = settings_stamp;
            session.next_settings_check =
                std::chrono::steady_clock::now() + k_settings_check_interval;
        }
        session.waiting_for_settings.insert(path);
        if (result.status == ImportStatus::Excluded) {
            return watch_event::Excluded{path_to_utf8(result.file)};
        }
        return watch_event::Skipped{path_to_utf8(result.file), pick(result.warning)};
    }
    // Imported, updated or unchanged.
    ++session.imported_files;
    watch_event::Imported e;
    e.path = path_to_utf8(result.file);
    e.status = result.status;
    e.lap_count = result.laps.size();
    e.added = result.added;
    e.kept = result.kept;
    e.removed = result.removed;
    e.ids = import_result_lap_ids(result);
    e.superseded = path_texts(result.superseded);
    e.kept_by = path_texts(result.kept_by);
    e.warning = pick(result.warning);
    return e;
}

Result<bool, Error> import_ready_file(WatchSession& session, const std::filesystem::path& path,
                                      const FileStamp& stamp, const WatchEventPrinter& print) {
    // The Ready event; a closed standard output leaves the file alone.
    auto printed = print(watch_event::Ready{path_to_utf8(path), stamp.size});
    // A false or an error from the printer is passed on unchanged, and the import never runs.
    if (!printed.ok() || !*printed) return printed;
    // The settings stamp of this import, taken before the exclusion list is read.
    const std::optional<FileStamp> settings_stamp = file_stamp(session.settings_path);
    // The import of one found file.
    auto outcome = import_one_found_file(session.store, path);
    // Its event.
    return print(ready_import_event(session, path, stamp, settings_stamp, std::move(outcome)));
}

}  // namespace qel
