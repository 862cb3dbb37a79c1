/*
 * Turns each watch event into one JSON line. watch_event_json writes the "event" name looked up by
 * the variant's index, then std::visit calls the write_fields overload for the held alternative,
 * which writes that kind's fields in declaration order. The helpers write a key even when its
 * value is absent, so every event of one kind carries the same keys.
 */
#include "watch/watch_events.h"

#include <type_traits>

#include "model/json_writer.h"

namespace qel {

namespace {

// An empty list still writes its key, followed by [].
void write_texts(JsonWriter& w, std::string_view key, const std::vector<std::string>& texts) {
    w.key(key);
    w.begin_array();
    for (const auto& t : texts) w.string_value(t);
    w.end_array();
}

void write_optional_text(JsonWriter& w, std::string_view key,
                         const std::optional<std::string>& text) {
    w.key(key);
    if (text)
        w.string_value(*text);
    else
        w.null_value();
}

void write_fields(JsonWriter& w, const watch_event::Start& e) {
    // The comma operator runs key and then value, in that order, within one statement.
    w.key("dir"), w.string_value(e.dir);
    w.key("library"), w.string_value(e.library);
    w.key("stable_secs"), w.f64_value(e.stable_secs);
    w.key("poll_secs"), w.f64_value(e.poll_secs);
    w.key("retry_secs");
    w.begin_array();
    for (double s : e.retry_secs) w.f64_value(s);
    w.end_array();
    write_optional_text(w, "library_warning", e.library_warning);
    write_optional_text(w, "settings_warning", e.settings_warning);
}
void write_fields(JsonWriter& w, const watch_event::Ready& e) {
    w.key("path"), w.string_value(e.path);
    w.key("size"), w.uint_value(e.size);
}
void write_fields(JsonWriter& w, const watch_event::Imported& e) {
    w.key("path"), w.string_value(e.path);
    w.key("status"), w.string_value(import_status_json_name(e.status));
    w.key("lap_count"), w.uint_value(e.lap_count);
    w.key("added"), w.uint_value(e.added);
    w.key("kept"), w.uint_value(e.kept);
    w.key("removed"), w.uint_value(e.removed);
    write_texts(w, "ids", e.ids);
    write_texts(w, "superseded", e.superseded);
    write_texts(w, "kept_by", e.kept_by);
    write_optional_text(w, "warning", e.warning);
}
void write_fields(JsonWriter& w, const watch_event::Excluded& e) {
    w.key("path"), w.string_value(e.path);
}
void write_fields(JsonWriter& w, const watch_event::Skipped& e) {
    w.key("path"), w.string_value(e.path);
    write_optional_text(w, "warning", e.warning);
}
void write_fields(JsonWriter& w, const watch_event::ImportError& e) {
    w.key("path"), w.string_value(e.path);
    w.key("error"), w.string_value(e.error);
    w.key("attempt"), w.uint_value(e.attempt);
    w.key("retry_in_secs");
    if (e.retry_in_secs)
        w.f64_value(*e.retry_in_secs);  // a non-finite value becomes null
    else
        w.null_value();
}
void write_fields(JsonWriter& w, const watch_event::Retry& e) {
    w.key("path"), w.string_value(e.path);
    w.key("attempt"), w.uint_value(e.attempt);
}
void write_fields(JsonWriter& w, const watch_event::Warning& e) {
    w.key("message"), w.string_value(e.message);
}
void write_fields(JsonWriter& w, const watch_event::Error& e) {
    w.key("message"), w.string_value(e.message);
}
void write_fields(JsonWriter& w, const watch_event::Stop& e) {
    w.key("reason"), w.string_value(e.reason);
    w.key("imported_files"), w.uint_value(e.imported_files);
}

// The names must follow the order of WatchOutputEvent's alternatives: index 5, ImportError, reads
// import_error.
constexpr std::string_view k_event_names[] = {
    "start",        "ready", "imported", "excluded", "skipped",
    "import_error", "retry", "warning",  "error",    "stop",
};
// Catches a name added or removed without its variant, but not two names swapped.
static_assert(std::size(k_event_names) == std::variant_size_v<WatchOutputEvent>);

}  // namespace

std::string watch_event_json(const WatchOutputEvent& event) {
    std::string line;
    // Compact style keeps the object on one line, so each event is exactly one line once the line
    // feed is added.
    JsonWriter w(line, JsonStyle::Compact);
    w.begin_object();
    w.key("event");
    w.string_value(k_event_names[event.index()]);
    std::visit([&](const auto& e) { write_fields(w, e); }, event);
    w.end_object();
    // The line feed ends the event, letting a reader split the stream by lines.
    line += '\n';
    return line;
}

}  // namespace qel
