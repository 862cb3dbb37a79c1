/*
 * Runs the library remove command. It checks and opens the library, then removes each given path
 * in turn through remove_library_source. In text mode each path is reported as soon as it is done:
 * its lines go to standard output, or a failure line goes to standard error. In JSON mode every
 * outcome is collected and one document is written at the end. The totals come from the store
 * after all removals. Any path that failed makes the command fail, but only after the full report.
 */
#include "cli/library_remove_command.h"

#include <mutex>
#include <utility>

#include "cli/language.h"
#include "cli/library_output.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "model/json_writer.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// One write to standard error; failures are ignored.
void write_stderr(std::string_view text) {
    // Takes the shared standard-error mutex, so the text is not interleaved with other writers
    // that take the same mutex.
    std::lock_guard<std::recursive_mutex> lock(stderr_mutex());
    (void)write_all(k_stderr_fd, text);
}

void write_string_array(JsonWriter& w, const std::vector<std::string>& items) {
    w.begin_array();
    for (const auto& item : items) w.string_value(item);
    w.end_array();
}

}  // namespace

// The braced list fills RemovedPath in member order: file, removed count, copies marked for
// reimport, removed copies, exclusion.
RemovedPath removed_path_of(SourceRemoval removal) {
    return {std::move(removal.file), removal.removed, std::move(removal.marked_for_reimport),
            std::move(removal.removed_copies), std::move(removal.excluded)};
}

std::string remove_lines_in(Language lang, const RemovedPath& r) {
    const bool pl = lang == Language::Pl;
    std::string out = r.file;
    out += ": ";
    out += catalog_text_in(lang, r.excluded ? Msg::RemovedAndExcluded : Msg::Removed);
    out += " \u2014 ";
    out += std::to_string(r.removed);
    out += ' ';
    out += counted_word_in(lang, k_word_lap, r.removed);
    out += '\n';
    for (const auto& copy : r.marked_for_reimport) {
        out += "  ";
        out += copy;
        out += pl ? " to kopia tego samego nagrania; jej następny import przejmie okrążenia\n"
                  : " is a copy of the same recording; its next import will take over the laps\n";
    }
    for (const auto& copy : r.removed_copies) {
        out += pl ? "  usunięto też kopię tego nagrania: "
                  : "  also removed a copy of this recording: ";
        out += copy;
        out += '\n';
    }
    if (r.excluded) {
        out += catalog_text_in(lang, Msg::AutoImportSkipsNote);
        out += '\n';
    }
    return out;
}

std::string remove_failure_line_in(Language lang, const FailedPath& failed) {
    std::string line(catalog_text_in(lang, Msg::ErrorPrefix));
    line += failed.file;
    line += ": ";
    line += failed.error;
    line += '\n';
    return line;
}

// Each outcome becomes one object. A removed path writes file, removed, marked_for_reimport,
// removed_copies and excluded (null when the path was not excluded), and a failed path writes only
// file and error. The totals follow the "files" array.
Result<std::string, Error> remove_json(std::string_view library,
                                       const std::optional<std::string>& warning,
                                       const std::vector<RemoveOutcome>& outcomes,
                                       std::uint64_t lap_count, std::uint64_t source_count) {
    std::string out;
    JsonWriter w(out);
    begin_library_document(w, library, warning);
    w.key("files");
    w.begin_array();
    for (const RemoveOutcome& outcome : outcomes) {
        w.begin_object();
        if (const auto* removed = std::get_if<RemovedPath>(&outcome)) {
            w.key("file");
            w.string_value(removed->file);
            w.key("removed");
            w.uint_value(removed->removed);
            w.key("marked_for_reimport");
            write_string_array(w, removed->marked_for_reimport);
            w.key("removed_copies");
            write_string_array(w, removed->removed_copies);
            w.key("excluded");
            if (removed->excluded)
                write_exclusion_json(w, *removed->excluded);
            else
                w.null_value();
        } else {
            const auto& failed = std::get<FailedPath>(outcome);
            w.key("file");
            w.string_value(failed.file);
            w.key("error");
            w.string_value(failed.error);
        }
        w.end_object();
    }
    w.end_array();
    write_library_counts(w, lap_count, source_count);
    w.end_object();

    // Any failure the writer records is reported with the invalid-path text, and the document is
    // dropped.
    if (w.failure()) return Err{Error(std::string(k_invalid_path_text))};
    out += '\n';
    return out;
}

// A failed count of 2 out of 5 gives "failed to remove 2 of 5 sources", with no line feed.
std::string remove_failures_text_in(Language lang, std::uint64_t failed, std::uint64_t total) {
    if (lang == Language::Pl)
        return "nie udało się usunąć " + std::to_string(failed) + " z " + std::to_string(total) +
               " źródeł";
    return "failed to remove " + std::to_string(failed) + " of " + std::to_string(total) +
           " sources";
}

Result<void, Error> run_library_remove(const fs::path& folder,
                                       const library_command::Remove& options) {
    const Language lang = current_language();

    // The library folder must exist.
    auto root = require_library_dir(folder);
    if (!root) return Err{Error::from(root.error())};

    // Open it; a rebuild's notice is a warning at once.
    auto opened = open_library(*root);
    if (!opened) return Err{Error::from(opened.error())};
    LibraryStore& store = opened->store;
    const std::optional<std::string> warning = pick_language_owned(std::move(opened->notice));
    print_warning(warning);
    const std::string library = path_to_utf8(store.root);

    // Each path under the lock of its own, reported when it is done.
    std::vector<RemoveOutcome> outcomes;
    outcomes.reserve(options.paths.size());
    std::uint64_t failed = 0;
    for (const fs::path& path : options.paths) {
        // A fresh request is built for each path. When excluding, the exclusion time is read again
        // for each path.
        SourceRemovalRequest request;
        request.exclude = options.exclude;
        request.label_language = lang;
        if (options.exclude) request.excluded_unix = exclusion_time_now();
        auto removal = remove_library_source(store, path, request);

        // A failed path does not stop the loop: it is counted, written to standard error at once
        // in text mode, and kept for the JSON document.
        if (!removal) {
            ++failed;
            FailedPath failure{path_to_utf8(path), Error::from(removal.error()).chain_text()};
            if (!options.json) write_stderr(remove_failure_line_in(lang, failure));
            outcomes.emplace_back(std::move(failure));
            continue;
        }
        // The removal's own notice is printed before the lines of that path.
        print_warning(pick_language_owned(std::move(removal->notice)));
        RemovedPath removed = removed_path_of(std::move(*removal));
        if (!options.json) {
            // A reader that has gone loses the lines; the next path still runs.
            auto written = write_stdout(remove_lines_in(lang, removed));
            if (!written) return Err{std::move(written).error()};
        }
        outcomes.emplace_back(std::move(removed));
    }

    // The summary line, or the whole document.
    if (options.json) {
        // The store's counts at this point already reflect every removal made above.
        auto json =
            remove_json(library, warning, outcomes, store.laps.size(), store.sources.size());
        if (!json) return Err{std::move(json).error()};
        auto written = write_stdout(*json);
        if (!written) return Err{std::move(written).error()};
    } else {
        std::string summary;
        format_library_summary_in(lang, summary, library, store.laps.size(), store.sources.size());
        auto written = write_stdout(summary);
        if (!written) return Err{std::move(written).error()};
    }

    // Any failed path fails the command, after the whole report.
    if (failed > 0) return Err{Error(remove_failures_text_in(lang, failed, options.paths.size()))};
    return Ok{};
}

}  // namespace qel
