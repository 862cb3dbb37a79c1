/*
 * Builds the output of the library list command. run_library_list checks and opens the library,
 * prints the notice of a rebuilt index as a warning, and has listing_groups_in regroup the listing
 * query's track, car and session groups into display structures that carry per-level lap counts.
 * library_list_text_in or library_list_json then renders the whole listing, which reaches standard
 * output in one write. A library folder that is missing, whether the folder check or the open
 * finds it, takes a separate path that reports it and succeeds.
 */
#include "cli/library_list_command.h"

#include <utility>

#include "cli/language.h"
#include "cli/library_output.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/lap_json.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "library/session_json.h"
#include "model/json_writer.h"
#include "platform/file.h"
#include "platform/file_meta.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// Fills the time column of a lap that has no display time.
const char* const k_dash = "\u2014";   // em dash: no value
// Joins the first and last sample of a lap in the samples column, e.g. 120 and 4800 give
// "120–4800".
const char* const k_range = "\u2013";  // en dash: between two ends

// Turns a library error into the command's Error.
Error library_error(const LibraryError& error) { return Error::from(error); }

// "track "x"" / "tor „x”" and the car item alike, joined by ", ".
std::string filter_items_in(Language lang, const ListingFilter& filter) {
    const bool pl = lang == Language::Pl;
    std::string items;
    // Appends one item only when its value is set, and puts ", " before it only when an earlier
    // item was written. A filter with just a car gives `car "y"` with no leading comma. Polish
    // quotes the value with „ and ” instead of straight quotes.
    auto add = [&](std::string_view en_word, std::string_view pl_word,
                   const std::optional<std::string>& value) {
        if (!value) return;
        if (!items.empty()) items += ", ";
        items += pl ? pl_word : en_word;
        items += pl ? " \u201E" : " \"";
        items += *value;
        items += pl ? "\u201D" : "\"";
    };
    add("track", "tor", filter.track);
    add("car", "auto", filter.car);
    return items;
}

// The table has eight columns: "id" and seven catalog headings. The flag vector passed to
// table_new holds one flag per column, in the same order.
void push_session_table(Language lang, const SessionListing& session, std::string& out) {
    std::vector<std::string> headers{"id"};
    for (Msg id :
         {Msg::LapNumberHeading, Msg::LapKindHeading, Msg::TimeHeading, Msg::OffTrackHeading,
          Msg::IncidentsHeading, Msg::SamplesHeading, Msg::FileHeading})
        headers.emplace_back(catalog_text_in(lang, id));
    TextTable table =
        table_new(headers, std::vector<bool>{false, true, false, true, true, true, false, false});
    table.rows.reserve(session.laps.size());
    // One row per lap, in the session's lap order: id, label, kind, time (or a dash), off-track
    // count, incidents, sample range and the recording's file name.
    for (const LapView& view : session.laps) {
        const LapRecord& rec = view.entry.record;
        table.rows.push_back(
            {view.entry.id, view.entry.label, view.kind_label,
             view.display_time ? *view.display_time : std::string(k_dash),
             std::to_string(rec.flags.off_track), std::to_string(rec.flags.incidents),
             std::to_string(rec.first_sample) + k_range + std::to_string(rec.last_sample),
             record_path_text(view)});
    }
    // Re-indents the rendered table: it splits at line feeds, drops a trailing carriage return and
    // writes each line with six leading spaces. Because the loop also runs when start equals the
    // size, text that ends in a line feed yields one final line made only of the six spaces.
    const std::string rendered = table_render(table);
    std::size_t start = 0;
    while (start <= rendered.size()) {
        std::size_t end = rendered.find('\n', start);
        if (end == std::string::npos) end = rendered.size();
        std::string_view line(rendered.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += "      ";
        out += line;
        out += '\n';
        start = end + 1;
    }
}

// Writes the "filter" object with both keys always present, each taken from its optional.
void write_filter_json(JsonWriter& w, const ListingFilter& filter) {
    w.key("filter");
    w.begin_object();
    w.key("track");
    write_json_value(w, filter.track);
    w.key("car");
    write_json_value(w, filter.car);
    w.end_object();
}

}  // namespace

// Turns the stored source into a path and keeps its last part. "/rec/a.rec" gives "a.rec", while
// "/rec/" has no file name and is shown whole.
std::string record_path_text(const LapView& view) {
    const std::filesystem::path path = path_of(view.entry.source);
    if (path.has_filename()) return path_to_utf8(path.filename());
    return path_to_utf8(path);
}

// Takes the query groups by value so that labels, infos and laps can be moved out of them. A
// session has no count field and uses laps.size(). Each car adds up its sessions and each track
// adds up its cars. For example, sessions of 3 and 5 laps give a car 8, and a track with that car
// and another of 2 laps gets 10.
std::vector<TrackListing> listing_groups_in(Language lang, std::vector<TrackGroup> groups) {
    std::vector<TrackListing> tracks;
    tracks.reserve(groups.size());
    for (TrackGroup& tg : groups) {
        TrackListing track{std::move(tg.label), std::move(tg.track), 0, {}};
        track.cars.reserve(tg.cars.size());
        for (CarGroup& cg : tg.cars) {
            CarListing car{std::move(cg.label), std::move(cg.car), 0, {}};
            car.sessions.reserve(cg.sessions.size());
            for (SessionGroup& sg : cg.sessions) {
                SessionListing session;
                session.label = std::move(sg.label);
                session.start_unix = sg.start_unix;
                session.epoch_start_unix = sg.epoch_start_unix;
                session.local_offset_s = sg.local_offset_s;
                session.session = std::move(sg.session);
                session.sources.reserve(sg.sources.size());
                // The source paths become display texts here; the JSON writes them as strings.
                for (const PathText& source : sg.sources)
                    session.sources.push_back(path_to_utf8(path_of(source)));
                session.laps.reserve(sg.laps.size());
                for (LapEntry& lap : sg.laps)
                    session.laps.push_back(make_lap_view_in(lang, std::move(lap)));
                car.lap_count += session.laps.size();
                car.sessions.push_back(std::move(session));
            }
            track.lap_count += car.lap_count;
            track.cars.push_back(std::move(car));
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// The library text is inserted as given, and both languages end with a line feed.
std::string missing_library_text_in(Language lang, std::string_view library) {
    std::string out =
        lang == Language::Pl ? "Brak okrążeń: folder biblioteki " : "No laps: the library folder ";
    out += library;
    out += lang == Language::Pl ? " nie istnieje. Dodaj pliki poleceniem `qel library import`.\n"
                                : " does not exist. Add files with `qel library import`.\n";
    return out;
}

// The summary line counts the whole index, not just the laps the filter kept. The filter line
// appears only when a filter was typed.
std::string library_list_text_in(Language lang, const LibraryListing& listing) {
    std::string out;
    format_library_summary_in(lang, out, listing.library, listing.lap_count, listing.source_count);
    if (!listing_filter_is_empty(listing.filter)) {
        out += catalog_text_in(lang, Msg::FilterLabel);
        out += ' ';
        out += filter_items_in(lang, listing.filter);
        out += '\n';
    }
    // No groups left: when the index holds laps, the filter matched none of them; otherwise the
    // library itself is empty.
    if (listing.groups.empty()) {
        out += catalog_text_in(lang, listing.lap_count > 0 ? Msg::NoLapMatches : Msg::LibraryEmpty);
        out += '\n';
        return out;
    }
    // Each track is preceded by an empty line. Tracks, cars, sessions and lap tables are indented
    // by 0, 2, 4 and 6 spaces.
    for (const TrackListing& track : listing.groups) {
        out += '\n';
        out += track.label;
        out += '\n';
        for (const CarListing& car : track.cars) {
            out += "  ";
            out += car.label;
            out += '\n';
            for (const SessionListing& session : car.sessions) {
                out += "    ";
                out += session.label;
                out += " \u2014 ";
                out += std::to_string(session.sources.size());
                out += ' ';
                out += counted_word_in(lang, k_word_file, session.sources.size());
                out += ", ";
                out += std::to_string(session.laps.size());
                out += ' ';
                out += counted_word_in(lang, k_word_lap, session.laps.size());
                out += '\n';
                push_session_table(lang, session, out);
            }
        }
    }
    return out;
}

Result<std::string, Error> library_list_json(const LibraryListing& listing) {
    // Room for the whole document up front (a lap takes about 1 KB, a
    // session's header about 3 KB), so that tens of megabytes are not copied
    // again at every growth.
    std::size_t sessions = 0, laps = 0;
    for (const TrackListing& track : listing.groups) {
        laps += track.lap_count;
        for (const CarListing& car : track.cars) sessions += car.sessions.size();
    }
    std::string doc;
    // With 2 sessions and 50 laps this reserves 4096 + 2·3072 + 50·1152 = 67840 bytes.
    doc.reserve(4096 + sessions * 3072 + laps * 1152);
    JsonWriter w(doc);
    w.begin_object();
    w.key("library");
    w.string_value(listing.library);
    w.key("exists");
    w.bool_value(listing.exists);
    w.key("warning");
    write_json_value(w, listing.warning);
    write_filter_json(w, listing.filter);
    write_library_counts(w, listing.lap_count, listing.source_count);
    w.key("groups");
    w.begin_array();
    for (const TrackListing& track : listing.groups) {
        w.begin_object();
        w.key("label");
        w.string_value(track.label);
        w.key("track");
        write_track_info_json(w, track.track);
        w.key("lap_count");
        w.uint_value(track.lap_count);
        w.key("cars");
        w.begin_array();
        for (const CarListing& car : track.cars) {
            w.begin_object();
            w.key("label");
            w.string_value(car.label);
            w.key("car");
            write_car_info_json(w, car.car);
            w.key("lap_count");
            w.uint_value(car.lap_count);
            w.key("sessions");
            w.begin_array();
            for (const SessionListing& session : car.sessions) {
                w.begin_object();
                w.key("label");
                w.string_value(session.label);
                w.key("start_unix");
                w.int_value(session.start_unix);
                w.key("epoch_start_unix");
                w.f64_value(session.epoch_start_unix);
                w.key("local_offset_s");
                write_json_value(w, session.local_offset_s);
                write_session_field_json(w, session.session);
                w.key("sources");
                write_json_value(w, session.sources);
                w.key("lap_count");
                w.uint_value(session.laps.size());
                // The first lap whose source is not valid UTF-8 ends the call. The partly written
                // document is discarded and only the error is returned.
                if (auto laps = write_lap_views_field(w, session.laps); !laps)
                    return Err{std::move(laps).error()};
                w.end_object();
            }
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    // A failure recorded by the writer replaces the document, so no partial JSON is written.
    if (w.failure()) return Err{Error(*w.failure())};
    doc += '\n';
    return doc;
}

Result<void, Error> run_library_list(const std::filesystem::path& library,
                                     const library_command::List& options) {
    const Language lang = current_language();
    LibraryListing listing;
    // The filter is stored before the library is checked so that the missing-library JSON can
    // still show it.
    listing.filter = ListingFilter{options.track, options.car};
    // A missing library folder: say so and succeed, creating nothing.
    auto missing = [&]() -> Result<void, Error> {
        listing.library = path_to_utf8(absolute_or_given(library));
        if (!options.json)
            return write_stdout_owned(missing_library_text_in(lang, listing.library));
        auto doc = library_list_json(listing);
        if (!doc) return Err{std::move(doc).error()};
        return write_stdout_owned(std::move(doc).value());
    };
    auto root = require_library_dir(library);
    if (!root) {
        if (root.error().is<LibraryError::MissingLibrary>()) return missing();
        return Err{library_error(root.error())};
    }
    // Open the index; a rebuilt one is announced on standard error.
    auto opened = open_library(*root);
    if (!opened) {
        // The folder can also turn out missing while it is being opened; that case is reported the
        // same way as a failed first check.
        if (opened.error().is<LibraryError::MissingLibrary>()) return missing();
        return Err{library_error(opened.error())};
    }
    // The notice goes to standard error before any listing is built, and it is also kept as the
    // document's "warning".
    listing.warning = pick_language_owned(std::move(opened->notice));
    print_warning(listing.warning);
    // Group the laps and count them.
    const LibraryStore& store = opened->store;
    listing.library = path_to_utf8(store.root);
    listing.exists = true;
    // Both counts cover the whole store, before the filter is applied.
    listing.lap_count = store.laps.size();
    listing.source_count = store.sources.size();
    listing.groups = listing_groups_in(lang, list_library(store, listing.filter, lang));
    // Write the document or the text, built whole.
    if (options.json) {
        auto doc = library_list_json(listing);
        if (!doc) return Err{std::move(doc).error()};
        return write_stdout_owned(std::move(doc).value());
    }
    return write_stdout_owned(library_list_text_in(lang, listing));
}

}  // namespace qel
