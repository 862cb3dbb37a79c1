/*
 * Reads each listed recording, detects its laps with the default tuning and builds either a file
 * report or a failure, then renders all entries as text tables or one JSON document.
 * run_laps_command keeps the entries in argument order. In text mode it writes each failure line
 * to standard error as soon as that file fails, and the text output then shows only the file line
 * for that entry. Standard output is written once at the end. If any file failed, an error giving
 * the count is returned after the output, so successful reports are still printed.
 */
#include "cli/laps_command.h"

#include <mutex>
#include <utility>

#include "cli/language.h"
#include "cli/lap_view.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/lap_json.h"
#include "library/session_json.h"
#include "library/session_kind.h"
#include "model/json_writer.h"
#include "model/lap_ref.h"
#include "model/time_text.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "telemetry/recording_reader.h"

namespace qel {

namespace {

const char* const k_dash = "\u2014";   // em dash: no value
const char* const k_range = "\u2013";  // en dash: between two ends

// A reader error with its causes, the message in the given language.
std::string ibt_error_chain_in(Language lang, const IbtError& error) {
    // The message is followed by each cause after ": ", giving "message: cause1: cause2".
    std::string text = error.text_in(lang);
    for (const std::string& cause : error.causes()) {
        text += ": ";
        text += cause;
    }
    return text;
}

std::string lap_time_or_dash(const std::optional<double>& seconds) {
    return seconds ? format_lap_time(*seconds) : std::string(k_dash);
}

// A label, one space, the value and a line feed, with no padding.
void push_line(std::string& out, std::string_view label, std::string_view value) {
    out += label;
    out += ' ';
    out += value;
    out += '\n';
}

// The block is the file, car, track and record lines, an optional YAML warning and an optional
// missing-channel list, then a blank line. After it comes either the lap table or the NoLaps text.
void push_report_text(Language lang, const LapsFileReport& report, std::string& out) {
    push_line(out, catalog_text_in(lang, Msg::FileLabel), report.file);
    push_line(out, catalog_text_in(lang, Msg::CarLabel),
              name_with_detail(report.car.screen_name, report.car.path));
    push_line(
        out, catalog_text_in(lang, Msg::TrackLabel),
        report_track_label(report.track) + ", " + format_fixed(report.track.length_m, 1) + " m");
    push_line(out, catalog_text_in(lang, Msg::RecordsLabel), std::to_string(report.record_count));
    if (report.yaml_warning) {
        out += lang == Language::Pl ? "YAML: odczyt awaryjny (" : "YAML: fallback read (";
        out += *report.yaml_warning;
        out += ")\n";
    }
    if (!report.missing_channels.empty()) {
        std::string names;
        for (std::size_t i = 0; i < report.missing_channels.size(); ++i) {
            if (i > 0) names += ", ";
            names += report.missing_channels[i];
        }
        push_line(out, catalog_text_in(lang, Msg::MissingChannelsLabel), names);
    }
    out += '\n';
    if (report.laps.empty()) {
        out += catalog_text_in(lang, Msg::NoLaps);
        out += '\n';
        return;
    }

    // Ten headings and ten flags, one pair per column, in the same order as the cells pushed for
    // each row below. The counts must agree. "LapLastLapTime" stays untranslated.
    TextTable table = table_new(
        {catalog_text_in(lang, Msg::LapNumberHeading), catalog_text_in(lang, Msg::LapKindHeading),
         catalog_text_in(lang, Msg::TimeHeading), catalog_text_in(lang, Msg::InterpolationHeading),
         "LapLastLapTime", catalog_text_in(lang, Msg::DifferenceHeading),
         catalog_text_in(lang, Msg::OffTrackHeading), catalog_text_in(lang, Msg::IncidentsHeading),
         catalog_text_in(lang, Msg::SamplesHeading),
         catalog_text_in(lang, Msg::SessionTimeHeading)},
        {true, false, true, true, true, true, true, true, false, false});
    // The records are copied into a plain list so that lap_labels sees every lap of the file at
    // once. labels[i] is then used for laps[i].
    std::vector<LapRecord> records;
    records.reserve(report.laps.size());
    for (const LapsRow& row : report.laps) records.push_back(row.record);
    const std::vector<std::string> labels = lap_labels(records);
    table.rows.reserve(report.laps.size());
    for (std::size_t i = 0; i < report.laps.size(); ++i) {
        const LapsRow& row = report.laps[i];
        const LapRecord& lap = row.record;
        table.rows.push_back({
            labels[i],
            row.kind_label,
            row.display_time ? *row.display_time : std::string(k_dash),
            lap_time_or_dash(lap.interpolated_time_s),
            lap_time_or_dash(lap.last_lap_time_s),
            row.difference_s ? format_delta(*row.difference_s) : std::string(k_dash),
            std::to_string(lap.flags.off_track),
            std::to_string(lap.flags.incidents),
            std::to_string(lap.first_sample) + k_range + std::to_string(lap.last_sample),
            format_fixed(lap.start_time_s, 3) + k_range + format_fixed(lap.end_time_s, 3),
        });
    }
    out += table_render(table);
    out += '\n';
}

// The record's own fields come first, then the derived fields. Absent optionals go through
// write_json_value.
void write_row_json(JsonWriter& w, const LapsRow& row) {
    const LapRecord& lap = row.record;
    w.begin_object();
    w.key("number");
    w.int_value(lap.number);
    w.key("occurrence");
    w.uint_value(lap.occurrence);
    write_kind_field_json(w, lap.kind);
    w.key("first_sample");
    w.uint_value(lap.first_sample);
    w.key("last_sample");
    w.uint_value(lap.last_sample);
    // In this report a non-finite start or end is null like every number.
    w.key("start_time_s");
    w.f64_value(lap.start_time_s);
    w.key("end_time_s");
    w.f64_value(lap.end_time_s);
    w.key("interpolated_time_s");
    write_json_value(w, lap.interpolated_time_s);
    w.key("last_lap_time_s");
    write_json_value(w, lap.last_lap_time_s);
    write_flags_field_json(w, lap.flags);
    w.key("kind_label");
    w.string_value(row.kind_label);
    w.key("duration_s");
    w.f64_value(row.duration_s);
    w.key("official_time_s");
    write_json_value(w, row.official_time_s);
    w.key("display_time_s");
    write_json_value(w, row.display_time_s);
    w.key("display_time");
    write_json_value(w, row.display_time);
    w.key("difference_s");
    write_json_value(w, row.difference_s);
    w.end_object();
}

void write_report_json(JsonWriter& w, const LapsFileReport& report) {
    w.begin_object();
    w.key("file");
    w.string_value(report.file);
    w.key("record_count");
    w.uint_value(report.record_count);
    w.key("car");
    write_car_info_json(w, report.car);
    w.key("track");
    write_track_info_json(w, report.track);
    w.key("driver_name");
    w.string_value(report.driver_name);
    w.key("yaml_warning");
    write_json_value(w, report.yaml_warning);
    w.key("missing_channels");
    write_json_value(w, report.missing_channels);
    w.key("laps");
    w.begin_array();
    for (const LapsRow& row : report.laps) write_row_json(w, row);
    w.end_array();
    w.end_object();
}

}  // namespace

// The duration is end minus start, whether or not a lap time exists. The difference is
// interpolated minus official whenever both are present, trusted or not; for example, 92.31 and
// 92.34 give -0.03. The display time falls back to the interpolated time.
LapsRow make_laps_row_in(Language lang, const LapRecord& record) {
    LapsRow row;
    row.record = record;
    row.kind_label = std::string(lap_kind_word_in(record.kind, lang));
    row.duration_s = record.end_time_s - record.start_time_s;
    row.official_time_s = trusted_official_time(record.interpolated_time_s, record.last_lap_time_s);
    row.display_time_s = row.official_time_s ? row.official_time_s : record.interpolated_time_s;
    if (row.display_time_s) row.display_time = format_lap_time(*row.display_time_s);
    if (record.interpolated_time_s && record.last_lap_time_s)
        row.difference_s = *record.interpolated_time_s - *record.last_lap_time_s;
    return row;
}

// Uses the display name, or the plain name when that is empty, and appends a non-empty config in
// parentheses: "Name (Config)".
std::string report_track_label(const TrackInfo& track) {
    std::string label = track.display_name.empty() ? track.name : track.display_name;
    if (!track.config_name.empty()) label += " (" + track.config_name + ")";
    return label;
}

LapsFileEntry laps_file_entry_in(Language lang, const std::filesystem::path& path) {
    std::string file = path_to_utf8(path);
    auto read = read_recording_in(lang, path);
    // A read failure keeps the path text and the full error chain for both outputs.
    if (!read.ok()) return LapsFileFailure{std::move(file), ibt_error_chain_in(lang, read.error())};
    SessionInfo& session = read.value().session;
    SampleTable& table = read.value().samples;
    // Laps are detected before anything is moved out of the table or the session.
    const std::vector<LapRecord> laps =
        detect_laps(table, LapDetectOptions{});  // the standard tuning

    LapsFileReport report;
    report.file = std::move(file);
    report.record_count = sample_table_len(table);
    report.car = std::move(session.car);
    report.track = std::move(session.track);
    report.driver_name = std::move(session.driver_name);
    report.yaml_warning = std::move(session.yaml_warning);
    report.missing_channels = std::move(table.missing_channels);
    report.laps.reserve(laps.size());
    for (const LapRecord& lap : laps) report.laps.push_back(make_laps_row_in(lang, lap));
    return report;
}

// Entries are separated by one blank line. A failed file shows only its file line, because its
// error already went to standard error.
std::string laps_text_in(Language lang, const std::vector<LapsFileEntry>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += '\n';
        if (const auto* failure = std::get_if<LapsFileFailure>(&entries[i])) {
            push_line(out, catalog_text_in(lang, Msg::FileLabel), failure->file);
        } else {
            push_report_text(lang, std::get<LapsFileReport>(entries[i]), out);
        }
    }
    return out;
}

// A failed file becomes {"file", "error"}; the other entries are full report objects.
std::string laps_json(const std::vector<LapsFileEntry>& entries) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("files");
    w.begin_array();
    for (const LapsFileEntry& entry : entries) {
        if (const auto* failure = std::get_if<LapsFileFailure>(&entry)) {
            w.begin_object();
            w.key("file");
            w.string_value(failure->file);
            w.key("error");
            w.string_value(failure->error);
            w.end_object();
        } else {
            write_report_json(w, std::get<LapsFileReport>(entry));
        }
    }
    w.end_array();
    w.end_object();
    out += '\n';
    return out;
}

std::string laps_failure_line_in(Language lang, const LapsFileFailure& failure) {
    std::string line = lang == Language::Pl ? "błąd: plik " : "error: file ";
    line += failure.file;
    line += ": ";
    line += failure.error;
    line += '\n';
    return line;
}

// The total counts every file given on the command line, failed or not.
std::string laps_failed_text_in(Language lang, std::uint64_t failed, std::uint64_t total) {
    if (lang == Language::Pl) {
        return "nie udało się przetworzyć " + std::to_string(failed) + " z " +
               std::to_string(total) + " plików";
    }
    return "failed to process " + std::to_string(failed) + " of " + std::to_string(total) +
           " files";
}

Result<void, Error> run_laps_command(const cli_command::Laps& command) {
    const Language lang = current_language();
    std::vector<LapsFileEntry> entries;
    entries.reserve(command.files.size());
    std::uint64_t failed = 0;
    for (const std::filesystem::path& path : command.files) {
        entries.push_back(laps_file_entry_in(lang, path));
        if (const auto* failure = std::get_if<LapsFileFailure>(&entries.back())) {
            ++failed;
            if (!command.json) {
                const std::string line = laps_failure_line_in(lang, *failure);
                // The lock keeps this line whole among other writers to standard error.
                std::lock_guard<std::recursive_mutex> lock(stderr_mutex());
                (void)write_all(k_stderr_fd, line);
            }
        }
    }

    std::string out = command.json ? laps_json(entries) : laps_text_in(lang, entries);
    // The reports are dropped before the write, since only the rendered text is needed from here
    // on.
    entries.clear();
    auto written = write_stdout(out);
    if (!written.ok()) return Err{std::move(written).error()};
    // This is returned only after standard output was written successfully. A write error takes
    // precedence over the failure count.
    if (failed > 0) return Err{Error(laps_failed_text_in(lang, failed, command.files.size()))};
    return Ok{};
}

}  // namespace qel
