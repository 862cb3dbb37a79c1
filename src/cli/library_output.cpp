/*
 * Holds output helpers shared by the library subcommands: the summary line, display texts of
 * paths, and the JSON form of lap views written through a caller's JsonWriter. The lap writers
 * check a lap's source for valid UTF-8 before writing any of its keys, and they check the writer's
 * failure after each object. A caller therefore stops at the first bad lap and drops the whole
 * document.
 */
#include "cli/library_output.h"

#include "library/index_file.h"

#include <utility>

#include "cli/language.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/lap_json.h"
#include "model/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

void format_library_summary_in(Language lang, std::string& out, std::string_view library,
                               std::uint64_t lap_count, std::uint64_t source_count) {
    const bool pl = lang == Language::Pl;
    out += pl ? "Biblioteka: " : "Library: ";
    out += library;
    out += " \u2014 ";
    out += std::to_string(lap_count);
    out += ' ';
    out += counted_word_in(lang, k_word_lap, lap_count);
    out += pl ? " z " : " from ";
    out += std::to_string(source_count);
    out += ' ';
    out += files_from_word_in(lang, source_count);
    out += '\n';
}

void format_library_summary(std::string& out, std::string_view library, std::uint64_t lap_count,
                            std::uint64_t source_count) {
    format_library_summary_in(current_language(), out, library, lap_count, source_count);
}

std::vector<std::string> paths_to_strings(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths) texts.push_back(path_to_utf8(path));
    return texts;
}

Result<void, Error> write_lap_view_json(JsonWriter& w, const LapView& view) {
    const LapEntry& entry = view.entry;
    // This check runs before the object is opened, so a bad lap adds nothing to the output.
    if (!is_valid_utf8(entry.source.text())) return Err{Error(std::string(k_invalid_path_text))};
    w.begin_object();
    write_lap_entry_members(w, entry);
    w.key("kind_label");
    w.string_value(view.kind_label);
    w.key("official_time_s");
    write_json_value(w, view.official_time_s);
    w.key("display_time_s");
    write_json_value(w, view.display_time_s);
    w.key("display_time");
    write_json_value(w, view.display_time);
    w.end_object();
    if (w.failure()) return Err{Error(*w.failure())};
    return Ok{};
}

Result<void, Error> write_lap_views_field(JsonWriter& w, const std::vector<LapView>& views) {
    w.key("laps");
    w.begin_array();
    for (const LapView& view : views) {
        // Returns on the first failure and leaves the array and its enclosing object open; the
        // caller discards the document.
        if (auto written = write_lap_view_json(w, view); !written) return written;
    }
    w.end_array();
    return Ok{};
}

// Appends the final line feed to the caller's document before it is written.
Result<void, Error> write_json_document(std::string&& document) {
    document += '\n';
    return write_stdout_owned(std::move(document));
}

void begin_library_document(JsonWriter& w, std::string_view library,
                            const std::optional<std::string>& warning) {
    w.begin_object();
    w.key("library");
    w.string_value(library);
    w.key("warning");
    write_json_value(w, warning);
}

void write_library_counts(JsonWriter& w, std::uint64_t lap_count, std::uint64_t source_count) {
    w.key("lap_count");
    w.uint_value(lap_count);
    w.key("source_count");
    w.uint_value(source_count);
}

}  // namespace qel
