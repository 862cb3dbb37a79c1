/*
 * Builds the report of `qel library show`. It opens the library, finds a lap by its identifier,
 * finds the lap's recording, reads the lap's .lap file, and gathers what the index says and what
 * the file holds into one `ShowReport`. The report is then rendered either as labelled text lines
 * or as one JSON document. Each is built whole in a string and written once. Small helpers print a
 * dash for missing values and keep sample-range counts from wrapping at the 64-bit limit.
 */
#include "cli/library_show_command.h"

#include <limits>

#include "cli/language.h"
#include "cli/library_output.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/labels.h"
#include "library/lap_json.h"
#include "library/library_folder.h"
#include "library/library_lap.h"
#include "library/library_listing.h"
#include "library/library_store.h"
#include "library/session_json.h"
#include "model/json_writer.h"
#include "model/sample_table.h"
#include "model/time_text.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// Shown in place of any absent value, such as a missing time, missing slice times or an empty list
// of missing channels.
constexpr std::string_view k_dash = "\u2014";

// Replaces each "{}" of the template by the next argument, in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    // Copies the pattern one character at a time. A "{}" with no argument left is copied as it is,
    // and arguments beyond the last "{}" are dropped. For example, fill("{} ({} B)", {"a.lap",
    // "512"}) gives "a.lap (512 B)".
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
            arg != args.end()) {
            out += *arg++;
            // Skips the '}' of the placeholder just filled, so it is not copied as well.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Any language other than Pl gets the English text.
std::string_view in(Language lang, std::string_view en, std::string_view pl) {
    return lang == Language::Pl ? pl : en;
}

std::string time_or_dash(const std::optional<double>& seconds) {
    return seconds ? format_lap_time(*seconds) : std::string(k_dash);
}

std::string fixed_or_dash(const std::optional<double>& value, unsigned decimals) {
    return value ? format_fixed(*value, decimals) : std::string(k_dash);
}

// An empty list gives an empty string, not a dash. A caller that wants a dash checks for emptiness
// first, as the missing-channels row does.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

// The label of the session group that lists the lap; the recording's own
// session label when no group does.
std::string session_label_of(const LibraryStore& store, const LapEntry& entry,
                             const SourceRecord& source, Language lang) {
    // Lists the whole library without a filter, walks it track, car, session, and stops at the
    // first session whose laps hold this id. Each call builds the full listing, so its cost grows
    // with the number of laps in the library.
    for (const TrackGroup& track : list_library(store, ListingFilter{}, lang))
        for (const CarGroup& car : track.cars)
            for (const SessionGroup& session : car.sessions)
                for (const LapEntry& lap : session.laps)
                    if (lap.id == entry.id) return session.label;
    // Fallback: the label is built from the recording's session start, with a local offset guessed
    // from the recording's path and that start time.
    const SessionInfo& session = source.session;
    return date_session_label(session.start_unix,
                              guess_local_offset(path_of(source.path), session.start_unix), session,
                              lang);
}

// Any failure to read the metadata gives 0 instead of an error, so the report is still produced.
std::uint64_t file_size_or_zero(const fs::path& path) {
    auto metadata = file_metadata(path);
    return metadata ? metadata->size : 0;
}

}  // namespace

// Copies the lap record and slice start from the file. The sample count is what `sample_table_len`
// reports. The first and last session times stay empty when the session-time column has no values.
// Column names are copied into owned strings next to their encodings.
StoredLap stored_lap_of(const LapFile& file) {
    StoredLap stored;
    stored.lap = file.lap;
    stored.slice_start = file.slice_start;
    stored.sample_count = sample_table_len(file.samples);
    const auto& times = file.samples.session_time_s;
    if (!times.empty()) {
        stored.first_time_s = times.front();
        stored.last_time_s = times.back();
    }
    stored.missing_channels = file.samples.missing_channels;
    for (const auto& [name, encoding] : column_encodings(file.samples))
        stored.columns.emplace_back(std::string(name), encoding);
    return stored;
}

// Example: first 10 and last 14 give span 4 and count 5. When first is 0 and last is the u64
// maximum, span + 1 would wrap to 0, so the maximum itself is returned.
std::uint64_t inclusive_count(std::uint64_t first, std::uint64_t last) {
    if (last < first) return 1;
    const std::uint64_t span = last - first;
    return span == std::numeric_limits<std::uint64_t>::max() ? span : span + 1;
}

// Example: start 100 and count 50 give 149. The test compares start with max - (count - 1), so the
// sum is never formed when it would overflow; count is at least 1 here, so count - 1 cannot wrap.
std::uint64_t slice_last_sample(std::uint64_t start, std::uint64_t count) {
    if (count == 0) return start;
    if (start > std::numeric_limits<std::uint64_t>::max() - (count - 1))
        return std::numeric_limits<std::uint64_t>::max();
    return start + (count - 1);
}

// Builds the rows in a fixed order with `push_show_line`. Labels come from the catalog in the
// given language, and the other words come from inline English/Polish pairs picked by `in`. Counts
// are formatted with std::to_string, and times and lengths with the lap-time and fixed-point
// formatters.
std::string show_text_in(Language lang, const ShowReport& r) {
    const LapEntry& entry = r.lap.entry;
    const LapRecord& lap = entry.record;
    const SessionInfo& session = r.source.session;
    auto label = [&](Msg id) { return catalog_text_in(lang, id); };
    const auto n = [](auto v) { return std::to_string(v); };
    std::string out;

    push_show_line(out, label(Msg::LapLabel), entry.id);
    // Size and record count are the ones stored in the index's source record.
    push_show_line(
        out, label(Msg::SourceFileLabel),
        fill(in(lang, "{} ({} B, {} records)", "{} ({} B, {} rekordów)"),
             {path_to_utf8(path_of(r.source.path)), n(r.source.size), n(r.source.record_count)}));
    push_show_line(out, label(Msg::TrackLabel),
                   fill("{}, {} m", {r.track_label, format_fixed(session.track.length_m, 1)}));
    push_show_line(out, label(Msg::CarLabel), r.car_label);
    push_show_line(out, label(Msg::SessionLabel), r.session_label);
    push_show_line(out, label(Msg::DriverLabel), session.driver_name);
    // Lap number, then the lap entry's label in parentheses, then the kind label of the lap view.
    push_show_line(out, label(Msg::NumberKindLabel),
                   fill("{} ({}), {}", {n(lap.number), entry.label, r.lap.kind_label}));
    // The first value is the lap view's own display text. The other two are the record's
    // interpolated time and LapLastLapTime, each shown as a dash when absent.
    push_show_line(
        out, label(Msg::TimeLabel),
        fill(in(lang, "{} (interpolation {}, LapLastLapTime {})",
                "{} (interpolacja {}, LapLastLapTime {})"),
             {r.lap.display_time ? *r.lap.display_time : std::string(k_dash),
              time_or_dash(lap.interpolated_time_s), time_or_dash(lap.last_lap_time_s)}));
    push_show_line(out, label(Msg::FlagsLabel),
                   fill(in(lang, "off-track {}, incidents {}", "poza torem {}, incydenty {}"),
                        {n(lap.flags.off_track), n(lap.flags.incidents)}));
    // Sample numbers here come from the index record. The count uses inclusive_count, so a
    // reversed range shows 1 instead of a wrapped number.
    push_show_line(out, label(Msg::SamplesInFileLabel),
                   fill(in(lang, "{}\u2013{} ({}), session time {}\u2013{} s",
                           "{}\u2013{} ({}), czas sesji {}\u2013{} s"),
                        {n(lap.first_sample), n(lap.last_sample),
                         n(inclusive_count(lap.first_sample, lap.last_sample)),
                         format_fixed(lap.start_time_s, 3), format_fixed(lap.end_time_s, 3)}));
    // Uses the stored record from the .lap file: its slice start, the last sample from
    // slice_last_sample, and the first and last session times of the file's samples.
    push_show_line(out, label(Msg::SliceLabel),
                   fill(in(lang, "records {}\u2013{} ({} samples), SessionTime {}\u2013{} s",
                           "rekordy {}\u2013{} ({} próbek), SessionTime {}\u2013{} s"),
                        {n(r.stored.slice_start),
                         n(slice_last_sample(r.stored.slice_start, r.stored.sample_count)),
                         n(r.stored.sample_count), fixed_or_dash(r.stored.first_time_s, 3),
                         fixed_or_dash(r.stored.last_time_s, 3)}));
    push_show_line(out, label(Msg::LapFileLabel), fill("{} ({} B)", {r.file, n(r.file_size)}));
    std::vector<std::string> columns;
    // Each column is shown as its name, a space, and its encoding name.
    for (const auto& [name, encoding] : r.stored.columns)
        columns.push_back(name + " " + std::string(column_encoding_name(encoding)));
    push_show_line(out, label(Msg::ColumnsLabel), joined(columns));
    push_show_line(out, label(Msg::MissingChannelsLabel),
                   r.stored.missing_channels.empty() ? std::string(k_dash)
                                                     : joined(r.stored.missing_channels));
    // The YAML row appears only when the session carries a YAML warning.
    if (session.yaml_warning)
        push_show_line(
            out, "YAML:",
            fill(in(lang, "fallback read ({})", "odczyt awaryjny ({})"), {*session.yaml_warning}));
    return out;
}

// Writes one JSON object: the library header from begin_library_document, then lap, source, the
// three labels, stored, file and file_size. The writer records a failure instead of stopping, so
// all fields are written and the failure is checked once at the end.
Result<std::string, Error> show_json(const ShowReport& r) {
    std::string out;
    JsonWriter w(out);
    begin_library_document(w, r.library, r.warning);
    w.key("lap");
    // An error from writing the lap view ends the document early and is returned unchanged.
    if (auto lap = write_lap_view_json(w, r.lap); !lap) return Err{std::move(lap).error()};

    w.key("source");
    w.begin_object();
    w.key("path");
    write_json_value(w, r.source.path);
    w.key("size");
    w.uint_value(r.source.size);
    w.key("mtime_unix_ns");
    w.uint_value(r.source.mtime_unix_ns);
    w.key("record_count");
    w.uint_value(r.source.record_count);
    // The session fields go inside the source object, after record_count.
    write_session_field_json(w, r.source.session);
    w.end_object();

    w.key("track_label");
    w.string_value(r.track_label);
    w.key("car_label");
    w.string_value(r.car_label);
    w.key("session_label");
    w.string_value(r.session_label);

    w.key("stored");
    w.begin_object();
    w.key("lap");
    write_lap_record_json(w, r.stored.lap);
    w.key("slice_start");
    w.uint_value(r.stored.slice_start);
    w.key("sample_count");
    w.uint_value(r.stored.sample_count);
    w.key("first_time_s");
    write_json_value(w, r.stored.first_time_s);
    w.key("last_time_s");
    write_json_value(w, r.stored.last_time_s);
    w.key("missing_channels");
    write_json_value(w, r.stored.missing_channels);
    w.key("columns");
    w.begin_array();
    // Each column becomes an object with its name and encoding name, in the order the file stores
    // them.
    for (const auto& [name, encoding] : r.stored.columns) {
        w.begin_object();
        w.key("name");
        w.string_value(name);
        w.key("encoding");
        w.string_value(column_encoding_name(encoding));
        w.end_object();
    }
    w.end_array();
    w.end_object();

    w.key("file");
    w.string_value(r.file);
    w.key("file_size");
    w.uint_value(r.file_size);
    w.end_object();

    // A recording path that is not valid UTF-8 spoils the document.
    if (w.failure()) return Err{Error(std::string(k_invalid_path_text))};
    // The line feed is added only after the failure check, so a failed document is never returned.
    out += '\n';
    return out;
}

// Each step returns the first error it meets. Nothing goes to standard output until the report is
// complete; only the open notice is printed earlier, as soon as the library is open.
Result<void, Error> run_library_show(const fs::path& folder, const library_command::Show& options) {
    const Language lang = current_language();

    // The library folder must exist.
    auto root = require_library_dir(folder);
    if (!root) return Err{Error::from(root.error())};

    // Open it; a rebuild's notice is a warning at once.
    auto opened = open_library(*root);
    if (!opened) return Err{Error::from(opened.error())};
    const LibraryStore& store = opened->store;
    // The rebuild notice is picked in the current language, printed at once, and also kept in the
    // report so the JSON header carries it.
    std::optional<std::string> warning = pick_language_owned(std::move(opened->notice));
    print_warning(warning);

    // The lap by its identifier exactly as typed, and its recording.
    auto found = store.laps.find(options.id);
    if (found == store.laps.end())
        return Err{Error::from(LibraryError{LibraryError::UnknownLap{options.id}})};
    const LapEntry& entry = found->second;
    // A lap whose recording is absent from the index gives an UnknownSource error that names the
    // lap's source path.
    const SourceRecord* source = find_lap_source(store, entry);
    if (source == nullptr)
        return Err{Error::from(LibraryError{LibraryError::UnknownSource{path_of(entry.source)}})};

    // The .lap file, read strictly (a damaged lap marks its recording).
    auto file = open_library_lap(store, options.id);
    if (!file) return Err{Error::from(file.error())};
    // The file size is taken from this path only after the lap file has been read.
    const fs::path lap_path = lap_file_path(store.root, options.id);

    // The report.
    ShowReport report{
        .library = path_to_utf8(store.root),
        .warning = std::move(warning),
        .lap = make_lap_view_in(lang, entry),
        .source = *source,
        .track_label = track_label(source->session.track, lang),
        .car_label = car_label(source->session.car, lang),
        .session_label = session_label_of(store, entry, *source, lang),
        .stored = stored_lap_of(*file),
        .file = path_to_utf8(lap_path),
        .file_size = file_size_or_zero(lap_path),
    };

    // One write of the text or the document.
    if (options.json) {
        // The document can still fail on a path that is not valid UTF-8. That error is returned
        // and nothing is written.
        auto json = show_json(report);
        if (!json) return Err{std::move(json).error()};
        return write_stdout_owned(std::move(*json));
    }
    return write_stdout_owned(show_text_in(lang, report));
}

}  // namespace qel
