/*
 * Imports recordings into the library, creating the folder if needed. Each argument is expanded
 * into files, and the files are grouped into batches of up to twenty that import_batch prepares
 * and commits. Every per-file outcome passes through report_import_file. In text mode each outcome
 * is printed as soon as it arrives; in JSON mode the outcomes collect in ImportReport::files, and
 * one document with the library totals is written after the last batch. ImportReport holds the
 * state the calls share: the mode, the failure count, pending text and the last skip warning. The
 * command fails only after the summary, when any file failed.
 */
#include "cli/library_import_command.h"

#include <mutex>
#include <utility>
#include <variant>

#include "cli/language.h"
#include "cli/lap_view.h"
#include "cli/library_output.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/import_args.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "model/json_writer.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// The most entries prepared and committed together.
constexpr std::size_t k_import_batch_size = 20;

// One line on standard error in one write; failures are ignored.
void write_stderr_line(const std::string& text) {
    // This uses the same recursive stderr mutex as the other writers, so the line is not split by
    // concurrent output.
    std::lock_guard<std::recursive_mutex> lock(stderr_mutex());
    (void)write_all(k_stderr_fd, text);
}

// The lines of a file that was added, updated or unchanged.
void push_result_lines(std::string& out, const ImportFileResult& r, Language lang) {
    // For example, an Updated file with 5 laps, 2 added, 3 kept and 1 removed gives "label: file —
    // 5 <lap word> (new 2, kept 3, removed 1)".
    const bool pl = lang == Language::Pl;
    out += r.status_label + ": " + r.file + " \u2014 " + std::to_string(r.lap_count) + " " +
           std::string(counted_word_in(lang, k_word_lap, r.lap_count));
    if (r.status == ImportStatus::Updated)
        out += (pl ? " (nowe " : " (new ") + std::to_string(r.added) +
               (pl ? ", zachowane " : ", kept ") + std::to_string(r.kept) +
               (pl ? ", usunięte " : ", removed ") + std::to_string(r.removed) + ")";
    out += '\n';
    if (r.yaml_warning)
        out += "  YAML: " + std::string(pl ? "odczyt awaryjny (" : "fallback read (") +
               *r.yaml_warning + ")\n";
    // There is one explanatory line per path for superseded sources and per path for sources that
    // kept the laps.
    for (const std::string& path : r.superseded)
        out += pl ? "  ten plik ma więcej rekordów niż " + path +
                        ", więc okrążenia o tych samych identyfikatorach wskazują teraz ten plik\n"
                  : "  this file has more records than " + path +
                        ", so the laps with the same identifiers now point to this file\n";
    for (const std::string& path : r.kept_by)
        out += pl ? "  te same okrążenia są już w bibliotece z " + path +
                        " (co najmniej tyle samo rekordów); ten plik zapamiętano jako kopię\n"
                  : "  the same laps are already in the library from " + path +
                        " (at least as many records); this file was recorded as a copy\n";
    if (r.exclusion_lifted) {
        out += catalog_text_in(lang, Msg::ExclusionLiftedNote);
        out += '\n';
    }
}

// The text lines of one report; warnings go to standard error at once.
void report_text(ImportReport& report, const ImportFileReport& entry, Language lang) {
    // A file error is counted and goes straight to stderr; nothing is added to report.text for it.
    if (const auto* e = std::get_if<ImportFileError>(&entry)) {
        ++report.failures;
        write_stderr_line(std::string(catalog_text_in(lang, Msg::ErrorPrefix)) + e->file + ": " +
                          e->error + "\n");
        return;
    }
    const auto& r = std::get<ImportFileResult>(entry);
    switch (r.status) {
        case ImportStatus::Added:
        case ImportStatus::Updated:
        case ImportStatus::Unchanged:
            // The lines are only appended here and are written by the caller afterwards, so this
            // file's warning reaches stderr before its stdout lines.
            push_result_lines(report.text, r, lang);
            print_warning(r.warning);
            break;
        case ImportStatus::Excluded:
            report.text += r.status_label + ": " + r.file + "\n";
            report.text += catalog_text_in(lang, Msg::RecordingExcludedNote);
            report.text += '\n';
            print_warning(r.warning);
            break;
        case ImportStatus::Skipped: {
            report.text += r.status_label + ": " + r.file + "\n";
            // A run of files skipped for the same reason explains it once.
            const bool same =
                r.warning && report.last_skip_warning && *r.warning == *report.last_skip_warning;
            report.last_skip_warning = r.warning;
            if (!same) print_warning(r.warning);
            break;
        }
    }
}

// The import document: library, warning, files, lap_count, source_count.
Result<std::string, Error> import_json(const ImportReport& report, const std::string& library,
                                       const std::optional<std::string>& notice,
                                       std::uint64_t lap_count, std::uint64_t source_count,
                                       Language lang) {
    std::string out;
    JsonWriter w(out);
    begin_library_document(w, library, notice);
    w.key("files");
    w.begin_array();
    for (const ImportFileReport& entry : report.files) {
        w.begin_object();
        // An error entry has only "file" and "error"; it carries no status or counts.
        if (const auto* e = std::get_if<ImportFileError>(&entry)) {
            w.key("file");
            w.string_value(e->file);
            w.key("error");
            w.string_value(e->error);
            w.end_object();
            continue;
        }
        const auto& r = std::get<ImportFileResult>(entry);
        w.key("file");
        w.string_value(r.file);
        w.key("status");
        w.string_value(import_status_json_name(r.status));
        w.key("status_label");
        w.string_value(r.status_label);
        w.key("record_count");
        w.uint_value(r.record_count);
        w.key("lap_count");
        w.uint_value(r.lap_count);
        w.key("added");
        w.uint_value(r.added);
        w.key("kept");
        w.uint_value(r.kept);
        w.key("removed");
        w.uint_value(r.removed);
        w.key("yaml_warning");
        if (r.yaml_warning) {
            w.string_value(*r.yaml_warning);
        } else {
            w.null_value();
        }
        // The superseded and kept_by arrays are written by the same loop, each as an array of path
        // strings.
        for (const auto& [name, list] :
             {std::pair{"superseded", &r.superseded}, std::pair{"kept_by", &r.kept_by}}) {
            w.key(name);
            w.begin_array();
            for (const std::string& path : *list) w.string_value(path);
            w.end_array();
        }
        w.key("exclusion_lifted");
        w.bool_value(r.exclusion_lifted);
        w.key("warning");
        if (r.warning) {
            w.string_value(*r.warning);
        } else {
            w.null_value();
        }
        std::vector<LapView> views;
        views.reserve(r.laps.size());
        for (const LapEntry& lap : r.laps) views.push_back(make_lap_view_in(lang, lap));
        // If any lap view fails to write, the whole document is abandoned rather than returned
        // half-built.
        if (auto laps = write_lap_views_field(w, views); !laps) return Err{std::move(laps).error()};
        w.end_object();
    }
    w.end_array();
    write_library_counts(w, lap_count, source_count);
    w.end_object();
    // A failure recorded by the writer rejects the document with the k_invalid_path_text error
    // instead of returning partial JSON.
    if (w.failure()) return Err{Error(std::string(k_invalid_path_text))};
    return out;
}

// The argument names a regular file itself (links followed).
bool names_regular_file(const fs::path& path) {
    auto meta = file_metadata(path);
    return meta.ok() && meta.value().kind == FileKind::File;
}

}  // namespace

Result<void, Error> report_import_file(ImportReport& report, ImportFileReport entry) {
    if (report.json) {
        // In JSON mode nothing is printed yet: the entry is stored for import_json, and errors are
        // counted here because report_text is not called.
        if (std::holds_alternative<ImportFileError>(entry)) ++report.failures;
        report.files.push_back(std::move(entry));
        return Ok{};
    }
    report_text(report, entry, current_language());
    // A failed stdout write returns before the entry is stored, so report.files then lacks this
    // file.
    if (auto written = write_stdout_owned(std::move(report.text)); !written) return written;
    // After the move, the string's contents are unspecified; clearing it leaves report.text empty
    // for the next file.
    report.text.clear();
    report.files.push_back(std::move(entry));
    return Ok{};
}

Result<void, Error> run_library_import(const fs::path& folder,
                                       const library_command::Import& options) {
    const Language lang = current_language();

    // Create and open the library; its notice is shown at once.
    auto root = create_library_dirs(folder);
    if (!root) return Err{Error::from(root.error())};
    auto opened = open_library(root.value());
    if (!opened) return Err{Error::from(opened.error())};
    LibraryStore store = std::move(opened.value().store);
    const std::optional<std::string> notice = pick_language_owned(std::move(opened.value().notice));
    print_warning(notice);

    ImportReport report;
    report.json = options.json;
    auto sink = [&report](ImportFileReport entry) {
        return report_import_file(report, std::move(entry));
    };
    // Settings that cannot be read while lifting exclusions: said once.
    bool lift_warned = false;
    std::vector<ImportEntry> batch;
    batch.reserve(k_import_batch_size);
    auto flush = [&]() -> Result<void, Error> {
        std::optional<Bilingual> unreadable;
        auto done = import_batch(store, std::move(batch), sink, &unreadable);
        // The batch was moved into import_batch; clearing it makes the vector empty and usable
        // again.
        batch.clear();
        if (unreadable && !lift_warned) {
            lift_warned = true;
            print_warning(unreadable->in(lang));
        }
        return done;
    };

    // Each argument in order: its files join the batch, a failure is
    // reported after the files before it.
    for (const fs::path& argument : options.paths) {
        // This is decided for the argument as typed, before expansion, and travels with each file
        // expanded from it.
        const bool explicit_file = names_regular_file(argument);
        auto expanded = expand_import_argument(argument);
        if (!expanded) {
            // The pending batch is flushed first, so the files from earlier arguments are reported
            // before this argument's error, keeping argument order.
            if (auto done = flush(); !done) return done;
            ImportFileError failed{path_to_utf8(argument), expanded.error().chain_text(lang)};
            if (auto done = report_import_file(report, std::move(failed)); !done) return done;
            continue;
        }
        for (fs::path& path : expanded.value()) {
            batch.push_back({std::move(path), explicit_file});
            // With 45 files, for example, batches of 20 and 20 are flushed here and the last 5 by
            // the final flush.
            if (batch.size() == k_import_batch_size)
                if (auto done = flush(); !done) return done;
        }
    }
    if (auto done = flush(); !done) return done;

    // The summary of the library as the last batch left it.
    const std::string library = path_to_utf8(store.root);
    if (report.json) {
        auto document =
            import_json(report, library, notice, store.laps.size(), store.sources.size(), lang);
        if (!document) return Err{std::move(document).error()};
        if (auto written = write_json_document(std::move(document).value()); !written)
            return written;
    } else {
        std::string text;
        format_library_summary(text, library, store.laps.size(), store.sources.size());
        if (auto written = write_stdout_owned(std::move(text)); !written) return written;
    }

    if (report.failures == 0) return Ok{};
    // The total counts every reported entry: both file outcomes and argument errors. One bad
    // argument plus 4 imported files gives 1 failed of 5.
    return Err{Error(import_failures_text(report.failures, report.files.size()))};
}

}  // namespace qel
