/*
 * Turns each `qel watch` event into a JSON line or into text in the process language, and writes
 * it. watch_event_text_in uses std::visit to pick one text_of overload per event kind. Each
 * overload builds either a Polish or an English string, and fills the stdout text, the stderr
 * lines, or both. print_watch_event picks JSON or text. In text mode it writes the stderr lines
 * while holding the shared stderr mutex, then writes the stdout text.
 */
#include "cli/watch_event_output.h"

#include <mutex>
#include <type_traits>

#include "cli/language.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/import_batch.h"
#include "model/number_text.h"
#include "platform/process.h"

namespace qel {

namespace {

// Only Pl selects Polish; every other language gets the English strings.
bool polish(Language lang) { return lang == Language::Pl; }

// The catalog prefix is joined directly to the text with no separator, so any space must be part
// of the prefix text.
std::string err_line(Language lang, Msg prefix, std::string_view text) {
    std::string line(catalog_text_in(lang, prefix));
    line += text;
    return line;
}

WatchEventText text_of(Language lang, const watch_event::Start& e) {
    WatchEventText t;
    std::string s = polish(lang) ? "Obserwuję folder " : "Watching folder ";
    s += e.dir;
    s += polish(lang) ? " (import po " : " (import after ";
    s += shortest_text(e.stable_secs);
    s += polish(lang) ? " s bez zmian rozmiaru i czasu modyfikacji; biblioteka "
                      : " s without size or modification time changes; library ";
    s += e.library;
    s += polish(lang) ? "). Ctrl+C kończy." : "). Ctrl+C stops.";
    t.out = std::move(s);
    // The library warning line comes before the settings warning line, and both come before the
    // Start line on stdout.
    t.err = warning_lines_in(lang, e.library_warning);
    for (auto& line : warning_lines_in(lang, e.settings_warning)) t.err.push_back(std::move(line));
    return t;
}

WatchEventText text_of(Language lang, const watch_event::Ready& e) {
    std::string s = polish(lang) ? "gotowy: " : "ready: ";
    s += e.path;
    s += " (" + std::to_string(e.size) + " B)";
    return {std::move(s), {}};
}

WatchEventText text_of(Language lang, const watch_event::Imported& e) {
    std::string s = import_status_label(e.status, lang);
    s += ": ";
    s += e.path;
    s += " — ";
    s += std::to_string(e.lap_count);
    s += ' ';
    s += counted_word_in(lang, k_word_lap, e.lap_count);
    // Only an Updated import reports its added, kept and removed lap counts.
    if (e.status == ImportStatus::Updated) {
        s += polish(lang) ? " (nowe " : " (new ";
        s += std::to_string(e.added);
        s += polish(lang) ? ", zachowane " : ", kept ";
        s += std::to_string(e.kept);
        s += polish(lang) ? ", usunięte " : ", removed ";
        s += std::to_string(e.removed);
        s += ')';
    }
    // Each superseded or kept_by path adds its own indented line to the same stdout text, so one
    // event can print several lines in a single write.
    for (const auto& path : e.superseded) {
        s += polish(lang) ? "\n  ten plik ma więcej rekordów niż "
                          : "\n  this file has more records than ";
        s += path;
        s += polish(lang)
                 ? ", więc okrążenia o tych samych identyfikatorach wskazują teraz ten plik"
                 : ", so the laps with the same identifiers now point to this file";
    }
    for (const auto& path : e.kept_by) {
        s += polish(lang) ? "\n  te same okrążenia są już w bibliotece z "
                          : "\n  the same laps are already in the library from ";
        s += path;
        s += polish(lang) ? " (co najmniej tyle samo rekordów); ten plik zapamiętano jako kopię"
                          : " (at least as many records); this file was recorded as a copy";
    }
    return {std::move(s), warning_lines_in(lang, e.warning)};
}

WatchEventText text_of(Language lang, const watch_event::Excluded& e) {
    std::string s = import_status_label(ImportStatus::Excluded, lang);
    s += ": ";
    s += e.path;
    return {std::move(s), {}};
}

WatchEventText text_of(Language lang, const watch_event::Skipped& e) {
    std::string s = import_status_label(ImportStatus::Skipped, lang);
    s += ": ";
    s += e.path;
    return {std::move(s), warning_lines_in(lang, e.warning)};
}

WatchEventText text_of(Language lang, const watch_event::ImportError& e) {
    std::string s = polish(lang) ? "błąd importu: " : "import error: ";
    s += e.path;
    s += ": ";
    s += e.error;
    s += "; ";
    // With a delay, the text says "retry in N s", with N in shortest form. Without one, the
    // catalog's RetryAfterChange message takes its place.
    if (e.retry_in_secs) {
        s += polish(lang) ? "ponowna próba za " : "retry in ";
        s += shortest_text(*e.retry_in_secs);
        s += " s";
    } else {
        s += catalog_text_in(lang, Msg::RetryAfterChange);
    }
    // The whole import error goes to stderr; the event writes no stdout text.
    return {std::nullopt, {std::move(s)}};
}

WatchEventText text_of(Language lang, const watch_event::Retry& e) {
    std::string s = polish(lang) ? "ponawiam import: " : "retrying import: ";
    s += e.path;
    s += polish(lang) ? " (próba " : " (attempt ";
    s += std::to_string(e.attempt);
    s += ')';
    return {std::move(s), {}};
}

WatchEventText text_of(Language lang, const watch_event::Warning& e) {
    return {std::nullopt, {err_line(lang, Msg::WarningPrefix, e.message)}};
}

WatchEventText text_of(Language lang, const watch_event::Error& e) {
    return {std::nullopt, {err_line(lang, Msg::ErrorPrefix, e.message)}};
}

WatchEventText text_of(Language lang, const watch_event::Stop& e) {
    std::string s = polish(lang) ? "Koniec (" : "Done (";
    s += e.reason;
    s += polish(lang) ? "): zaimportowano " : "): imported ";
    s += std::to_string(e.imported_files);
    s += ' ';
    s += counted_word_in(lang, k_word_file, e.imported_files);
    s += '.';
    return {std::move(s), {}};
}

}  // namespace

std::vector<std::string> warning_lines_in(Language lang,
                                          const std::optional<std::string>& warning) {
    if (!warning) return {};
    return {err_line(lang, Msg::WarningPrefix, *warning)};
}

WatchEventText watch_event_text_in(Language lang, const WatchOutputEvent& event) {
    // There must be a text_of overload for every alternative of WatchOutputEvent, or this call
    // does not compile.
    return std::visit([&](const auto& e) { return text_of(lang, e); }, event);
}

Result<bool, Error> print_watch_event(bool json, const WatchOutputEvent& event) {
    // In JSON mode the text form is never built, and the result of the stdout write is returned as
    // it is.
    if (json) return write_stdout(watch_event_json(event));
    WatchEventText text = watch_event_text_in(current_language(), event);
    {
        // The lock is held across all the lines so that other writers to stderr cannot interleave
        // with them. Because the mutex is recursive, a thread that already holds it does not
        // deadlock.
        std::lock_guard<std::recursive_mutex> lock(stderr_mutex());
        for (auto& line : text.err) {
            line += '\n';
            (void)write_all(k_stderr_fd, line);
        }
    }
    // Events that carry only stderr lines report success without writing to stdout.
    if (!text.out) return true;
    *text.out += '\n';
    return write_stdout(*text.out);
}

}  // namespace qel
