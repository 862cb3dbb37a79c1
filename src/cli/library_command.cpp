/*
 * Dispatches the `library` subcommands and runs three of them here: rebuild, excluded and include.
 * Each runner resolves the library folder, does its work through the library store and settings
 * functions, and then renders the result. The result is either one JSON document or text on
 * standard output, with warnings and per-path failures on standard error. Rebuild and include hold
 * the library lock only while library files are read or written, so printing happens after the
 * lock object is gone; excluded takes no lock at all. The text and JSON builders take the language
 * as a parameter, while the runners read it once from current_language.
 */
#include "cli/library_command.h"

#include <mutex>
#include <type_traits>
#include <utility>

#include "cli/command_line.h"
#include "cli/language.h"
#include "cli/library_import_command.h"
#include "cli/library_list_command.h"
#include "cli/library_output.h"
#include "cli/library_remove_command.h"
#include "cli/library_show_command.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/date_time.h"
#include "library/lap_id.h"
#include "library/library_folder.h"
#include "library/library_lock.h"
#include "library/library_store.h"
#include "library/settings.h"
#include "library/source_match.h"
#include "model/json_writer.h"
#include "platform/file.h"
#include "platform/file_meta.h"
#include "platform/folder.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "telemetry/ibt_file.h"
#include "telemetry/session_summary.h"
#include "telemetry/session_yaml.h"

namespace qel {

namespace {

// Converts a library-layer error into the command's Error, so every runner returns the same result
// type.
Error library_error(const LibraryError& error) { return Error::from(error); }

// Writes text to standard error in one write; failures are ignored.
void write_stderr(std::string_view text) {
    // An empty text takes neither the lock nor a write; rebuild with no warnings passes an empty
    // string here.
    if (text.empty()) return;
    // The shared stderr mutex keeps this text from interleaving with other writers; it is
    // recursive, so a thread that already holds it can lock it again.
    std::lock_guard<std::recursive_mutex> lock(stderr_mutex());
    (void)write_all(k_stderr_fd, text);
}

// A path that names a regular file, links followed.
bool names_regular_file(const std::filesystem::path& path) {
    // Any metadata failure, such as a missing path or a denied lookup, counts as not a regular
    // file rather than as an error.
    auto meta = file_metadata(path);
    return meta.ok() && meta.value().kind == FileKind::File;
}

// The buffer is passed on by move, so the caller's string is consumed.
Result<void, Error> write_text(std::string&& text) { return write_stdout_owned(std::move(text)); }

}  // namespace

Result<void, Error> run_library_command(const LibraryArgs& args) {
    // Without --library the default folder is used; either way the path goes on unchanged, because
    // each subcommand decides whether to create it or require it.
    const std::filesystem::path folder = args.dir ? *args.dir : default_library_dir();
    // The visitor picks the runner by the alternative's type at compile time.
    return std::visit(
        [&](const auto& c) -> Result<void, Error> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, library_command::Import>) {
                return run_library_import(folder, c);
            } else if constexpr (std::is_same_v<T, library_command::List>) {
                return run_library_list(folder, c);
            } else if constexpr (std::is_same_v<T, library_command::Show>) {
                return run_library_show(folder, c);
            } else if constexpr (std::is_same_v<T, library_command::Rebuild>) {
                return run_library_rebuild(folder, c);
            } else if constexpr (std::is_same_v<T, library_command::Remove>) {
                return run_library_remove(folder, c);
            } else if constexpr (std::is_same_v<T, library_command::Excluded>) {
                return run_library_excluded(folder, c);
            } else {
                // Because of this assertion, a new alternative added to LibraryCommand without its
                // own branch above fails to compile instead of being sent to include.
                static_assert(std::is_same_v<T, library_command::Include>);
                return run_library_include(folder, c);
            }
        },
        args.command);
}

// ---- rebuild ---------------------------------------------------------------

std::string rebuild_warning_line_in(Language lang, const Bilingual& warning) {
    // The prefix and the warning's own text are both taken in the same language.
    std::string line = lang == Language::Pl ? "ostrzeżenie: pominięto " : "warning: skipped ";
    line += warning.in(lang);
    line += '\n';
    return line;
}

std::string rebuild_text_in(Language lang, std::string_view library, const RebuildReport& report) {
    const bool pl = lang == Language::Pl;
    // The sentence is built from the library path, the lap count with its counted word, the source
    // count with its word, and the lap-file count in parentheses.
    std::string out = pl ? "Odtworzono indeks biblioteki " : "Rebuilt the library index ";
    out += library;
    out += ": ";
    out += std::to_string(report.lap_count);
    out += ' ';
    out += counted_word_in(lang, k_word_lap, report.lap_count);
    out += pl ? " z " : " from ";
    out += std::to_string(report.source_count);
    out += ' ';
    // Polish needs the noun form that follows "z", which files_from_word_in supplies; English
    // reuses the ordinary counted form.
    out += pl ? files_from_word_in(lang, report.source_count)
              : counted_word_in(lang, k_word_file, report.source_count);
    out += " (";
    out += std::to_string(report.lap_files);
    // Word order differs by language: Polish puts "okrążeń" after the counted word for files,
    // English puts "lap" before it.
    if (pl) {
        out += ' ';
        out += counted_word_in(lang, k_word_file, report.lap_files);
        out += " okrążeń).\n";
    } else {
        out += " lap ";
        out += counted_word_in(lang, k_word_file, report.lap_files);
        out += ").\n";
    }
    // Each marked source is checked on disk at print time, after the lock is gone. A path that
    // still names a regular file is announced as to be read again. Anything else, including a
    // directory or a failed metadata lookup, is reported as gone, with its laps kept from the .lap
    // files.
    for (const auto& path : report.marked_for_reimport) {
        if (names_regular_file(path)) {
            out += pl ? "  do ponownego odczytu przy następnym imporcie: "
                      : "  to be read again at the next import: ";
        } else {
            out += pl ? "  pliku źródłowego już nie ma, zostają okrążenia z plików .lap: "
                      : "  the source file is gone; the laps from the .lap files remain: ";
        }
        out += path_to_utf8(path);
        out += '\n';
    }
    return out;
}

// Every key is always written, even for zero counts or empty lists. removed_temps appears only
// here, not in the text report.
std::string rebuild_json_in(Language lang, std::string_view library, const RebuildReport& report) {
    std::string doc;
    JsonWriter w(doc);
    w.begin_object();
    w.key("library");
    w.string_value(library);
    w.key("lap_files");
    w.uint_value(report.lap_files);
    w.key("lap_count");
    w.uint_value(report.lap_count);
    w.key("source_count");
    w.uint_value(report.source_count);
    w.key("removed_temps");
    w.uint_value(report.removed_temps);
    w.key("marked_for_reimport");
    w.begin_array();
    for (const auto& text : paths_to_strings(report.marked_for_reimport)) w.string_value(text);
    w.end_array();
    w.key("warnings");
    w.begin_array();
    for (const Bilingual& warning : report.warnings) w.string_value(warning.in(lang));
    w.end_array();
    w.end_object();
    return doc;
}

Result<void, Error> run_library_rebuild(const std::filesystem::path& folder,
                                        const library_command::Rebuild& options) {
    const Language lang = current_language();
    // The library folder must exist.
    auto root = require_library_dir(folder);
    // require_library_dir fails when the folder does not exist, so rebuild never creates a
    // library.
    if (!root) return Err{library_error(root.error())};
    // Rebuild under the lock, released before anything is printed.
    auto report = [&]() -> Result<RebuildReport, LibraryError> {
        LibraryStore store(*root);
        auto lock = take_library_lock(*root, k_library_lock_timeout);
        // If the lock cannot be had within k_library_lock_timeout, its error is returned and the
        // index is left untouched.
        if (!lock) return Err{std::move(lock).error()};
        // rebuild_index takes the held lock as an argument, so it can only run while a lock is
        // actually held.
        return rebuild_index(store, *lock);
    }();
    if (!report) return Err{library_error(report.error())};
    const std::string library = path_to_utf8(*root);
    // JSON: the document alone.
    if (options.json) return write_json_document(rebuild_json_in(lang, library, *report));
    // Text: the skipped files on standard error, then the report.
    std::string warnings;
    // All skipped-file lines are gathered and written in one call so they stay together. A stderr
    // failure is ignored; only the stdout write can fail the command, and the warnings never do.
    for (const Bilingual& warning : report->warnings)
        warnings += rebuild_warning_line_in(lang, warning);
    write_stderr(warnings);
    return write_text(rebuild_text_in(lang, library, *report));
}

// ---- excluded --------------------------------------------------------------

std::string excluded_text_in(Language lang, std::string_view library,
                             const std::vector<Exclusion>& excluded) {
    const bool pl = lang == Language::Pl;
    std::string out;
    // An empty list gives a single sentence naming the library, with no "0 recordings" header.
    if (excluded.empty()) {
        out += pl ? "Brak wykluczonych nagrań (biblioteka " : "No excluded recordings (library ";
        out += library;
        out += ").\n";
        return out;
    }
    out += pl ? "Wykluczone z automatycznego importu: " : "Excluded from automatic import: ";
    out += std::to_string(excluded.size());
    out += ' ';
    out += counted_word_in(lang, k_word_recording, excluded.size());
    out += pl ? " (biblioteka " : " (library ";
    out += library;
    out += ")\n";
    // Each exclusion takes two lines: its label indented by two spaces, then its path indented by
    // four, followed by when it was excluded.
    for (const Exclusion& e : excluded) {
        out += "  ";
        out += e.label;
        out += "\n    ";
        out += path_to_utf8(e.path);
        out += pl ? " (wykluczono " : " (excluded ";
        out += format_date_time_or_utc(e.excluded_unix, std::nullopt);
        out += ")\n";
    }
    return out;
}

std::string excluded_json(std::string_view library, const std::optional<std::string>& warning,
                          const std::vector<Exclusion>& excluded) {
    std::string doc;
    JsonWriter w(doc);
    // begin_library_document leaves the top-level object open; the end_object below closes it
    // after the "excluded" array.
    begin_library_document(w, library, warning);
    w.key("excluded");
    w.begin_array();
    for (const Exclusion& e : excluded) write_exclusion_json(w, e);
    w.end_array();
    w.end_object();
    return doc;
}

Result<void, Error> run_library_excluded(const std::filesystem::path& folder,
                                         const library_command::Excluded& options) {
    const Language lang = current_language();
    // The folder as given, made absolute where possible; never created.
    const std::filesystem::path library = absolute_or_given(folder);
    // The settings, read leniently; their warning at once.
    auto [settings, warning] = load_settings(library);
    // The lenient load always yields settings, with an optional warning beside them. That same
    // warning text is also embedded in the JSON document.
    std::optional<std::string> warning_text = pick_language_owned(std::move(warning));
    print_warning(warning_text);
    // The list.
    const std::string library_text = path_to_utf8(library);
    if (options.json)
        return write_json_document(excluded_json(library_text, warning_text, settings.excluded));
    return write_text(excluded_text_in(lang, library_text, settings.excluded));
}

// ---- include ---------------------------------------------------------------

bool exclusion_matches(const Exclusion& exclusion, const std::filesystem::path& absolute,
                       const std::optional<std::string>& recording) {
    // Equal recording ids match before any path comparison. When no id could be read (nullopt),
    // only the path comparison can match.
    if (recording && *recording == exclusion.recording) return true;
    // The path it was excluded under, up to letter case, lifts it; also a
    // twin of that path (another file beside it), since an exclusion names
    // a recording rather than a file.
    return match_source(absolute, exclusion.path) != SourceMatch::Other;
}

std::optional<std::string> read_recording_id(const std::filesystem::path& path) {
    // A directory, a missing path or a file that does not open as an ibt yields no id and no
    // error; such a path can still lift an exclusion by its path.
    if (!names_regular_file(path)) return std::nullopt;
    auto ibt = open_ibt(path);
    if (!ibt) return std::nullopt;
    const SessionInfo session =
        build_session_info(parse_session_yaml(ibt->session_info_text), session_header_values(*ibt));
    return recording_id(session);
}

std::string include_lines_in(Language lang, const IncludeOutcome& outcome) {
    std::string out;
    // A failed path produces only its error line, built from the catalog's error prefix, the file
    // and the error chain.
    if (outcome.error) {
        out += catalog_text_in(lang, Msg::ErrorPrefix);
        out += outcome.file;
        out += ": ";
        out += *outcome.error;
        out += '\n';
        return out;
    }
    // A successful path gives one line per lifted exclusion, in the form path, em dash, label.
    for (const Exclusion& e : outcome.included) {
        out += lang == Language::Pl ? "zdjęto wykluczenie: " : "exclusion lifted: ";
        out += path_to_utf8(e.path);
        out += " \u2014 ";
        out += e.label;
        out += '\n';
    }
    return out;
}

std::string include_json_in(Language lang, std::string_view library,
                            const std::optional<std::string>& warning,
                            const std::vector<IncludeOutcome>& outcomes) {
    (void)lang;
    std::string doc;
    JsonWriter w(doc);
    begin_library_document(w, library, warning);
    w.key("files");
    w.begin_array();
    // Each file object carries either "error" or "included", never both.
    for (const IncludeOutcome& outcome : outcomes) {
        w.begin_object();
        w.key("file");
        w.string_value(outcome.file);
        if (outcome.error) {
            w.key("error");
            w.string_value(*outcome.error);
        } else {
            w.key("included");
            w.begin_array();
            for (const Exclusion& e : outcome.included) write_exclusion_json(w, e);
            w.end_array();
        }
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return doc;
}

// For example, failed 1 and total 3 gives "failed to lift the exclusion for 1 of 3 paths".
std::string include_failures_text_in(Language lang, std::uint64_t failed, std::uint64_t total) {
    if (lang == Language::Pl) {
        return "nie udało się zdjąć wykluczenia dla " + std::to_string(failed) + " z " +
               std::to_string(total) + " ścieżek";
    }
    return "failed to lift the exclusion for " + std::to_string(failed) + " of " +
           std::to_string(total) + " paths";
}

namespace {

// Lifts the exclusions of one path under the lock; the lifted ones in list
// order, or why the path failed.
Result<std::vector<Exclusion>, LibraryError> include_one(const std::filesystem::path& root,
                                                         const std::filesystem::path& absolute) {
    // The recording id, read before the lock; an unreadable file has none.
    const std::optional<std::string> recording = read_recording_id(absolute);
    // The lock, for this path only.
    auto lock = take_library_lock(root, k_library_lock_timeout);
    // The lock is taken anew for each path and released when include_one returns. The next path
    // therefore takes it afresh, and the recording file itself is read before the lock is taken.
    if (!lock) return Err{std::move(lock).error()};
    // Take the matching exclusions off the list read under the lock;
    // settings.json is written only when something was lifted.
    std::vector<Exclusion> lifted;
    // One path can lift several entries at once, for example one stored under this path and
    // another with the same recording id.
    auto changed = change_exclusion_list(root, *lock, [&](std::vector<ExclusionElement>& list) {
        lifted = take_exclusions_if(list, [&](const Exclusion& e) {
            return exclusion_matches(e, absolute, recording);
        });
    });
    // A settings.json that cannot be read or written under the lock fails this path only; the
    // caller goes on with the next one.
    if (!changed) return Err{std::move(changed).error()};
    // Nothing lifted is this path's failure.
    if (lifted.empty()) return Err{LibraryError::NotExcluded{path_to_utf8(absolute)}};
    return lifted;
}

}  // namespace

Result<void, Error> run_library_include(const std::filesystem::path& folder,
                                        const library_command::Include& options) {
    const Language lang = current_language();
    // The library must exist; opening it may rebuild a lost index.
    auto root = require_library_dir(folder);
    // Unlike import, include never creates the library; the folder must already exist.
    if (!root) return Err{library_error(root.error())};
    auto opened = open_library(*root);
    if (!opened) return Err{library_error(opened.error())};
    // The open notice is printed once, at the start, and is also passed to the JSON document as
    // its warning.
    std::optional<std::string> notice = pick_language_owned(std::move(opened->notice));
    print_warning(notice);
    // Each path on its own, in order.
    std::vector<IncludeOutcome> outcomes;
    std::uint64_t failures = 0;
    for (const std::filesystem::path& path : options.paths) {
        // Matching works on the absolute form, so relative arguments compare against the absolute
        // paths stored in the exclusions.
        const std::filesystem::path absolute = absolute_or_given(path);
        IncludeOutcome outcome;
        auto lifted = include_one(*root, absolute);
        if (lifted) {
            outcome.file = path_to_utf8(absolute);
            outcome.included = std::move(lifted).value();
        } else {
            outcome.file = path_to_utf8(path);
            outcome.error = error_chain_text(lifted.error());
            // The failure count drives both the closing note and the command's final error.
            ++failures;
        }
        // Text mode writes each path's lines as soon as that path is done. A failed stdout write
        // stops the loop, so the later paths are not processed; stderr failures are ignored.
        if (!options.json) {
            const std::string lines = include_lines_in(lang, outcome);
            if (outcome.error) {
                write_stderr(lines);
            } else if (auto written = write_stdout(lines); !written) {
                return Err{std::move(written).error()};
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    // The document, or the closing note.
    const std::uint64_t total = options.paths.size();
    if (options.json) {
        auto written =
            write_json_document(include_json_in(lang, path_to_utf8(*root), notice, outcomes));
        if (!written) return written;
    } else if (failures < total) {
        std::string note(catalog_text_in(lang, Msg::AutoImportAcceptsNote));
        note += '\n';
        if (auto written = write_text(std::move(note)); !written) return written;
    }
    // The error comes after all output, so every path has already been reported before the command
    // fails.
    if (failures > 0) return Err{Error(include_failures_text_in(lang, failures, total))};
    return Ok{};
}

}  // namespace qel
