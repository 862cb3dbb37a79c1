/*
 * Builds the info report for one recording and renders it either as labelled text lines or as one
 * JSON document. run_info_command opens the file and builds the session summary from the parsed
 * session-info text and a few header values, in the process language. It then fails if the byte
 * source reports a read error. make_info_report copies the headers and derives the durations, the
 * session epoch, the sector distances and the newest buffer's offset. info_text_in and info_json
 * both read only the finished InfoReport, so every derived number is computed once and the two
 * forms show the same values.
 */
#include "cli/info_command.h"

#include <algorithm>
#include <utility>

#include "cli/language.h"
#include "cli/laps_command.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/session_json.h"
#include "library/session_kind.h"
#include "model/json_writer.h"
#include "model/time_text.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "telemetry/session_summary.h"
#include "telemetry/session_yaml.h"

namespace qel {

namespace {

// Joins two already formatted values with " / ". It is used for version/status, the session ids,
// type/category, track id/name and latitude/longitude.
std::string slash_pair(const std::string& a, const std::string& b) { return a + " / " + b; }

// Writes the header fields under fixed keys in a fixed order. var_bufs becomes an array with one
// {tick_count, buf_offset} object per element of h.var_bufs, in stored order.
void write_header_json(JsonWriter& w, const IbtHeader& h) {
    w.begin_object();
    w.key("version");
    w.int_value(h.version);
    w.key("status");
    w.int_value(h.status);
    w.key("tick_rate");
    w.int_value(h.tick_rate);
    w.key("session_info_update");
    w.int_value(h.session_info_update);
    w.key("session_info_len");
    w.int_value(h.session_info_len);
    w.key("session_info_offset");
    w.int_value(h.session_info_offset);
    w.key("num_vars");
    w.int_value(h.num_vars);
    w.key("var_header_offset");
    w.int_value(h.var_header_offset);
    w.key("num_buf");
    w.int_value(h.num_buf);
    w.key("buf_len");
    w.int_value(h.buf_len);
    w.key("var_bufs");
    w.begin_array();
    for (const VarBuf& b : h.var_bufs) {
        w.begin_object();
        w.key("tick_count");
        w.int_value(b.tick_count);
        w.key("buf_offset");
        w.int_value(b.buf_offset);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

// The two session times are written as doubles and the other fields as integers, mirroring their
// types in DiskSubHeader.
void write_disk_sub_header_json(JsonWriter& w, const DiskSubHeader& d) {
    w.begin_object();
    w.key("start_unix");
    w.int_value(d.start_unix);
    w.key("session_start_time_s");
    w.f64_value(d.session_start_time_s);
    w.key("session_end_time_s");
    w.f64_value(d.session_end_time_s);
    w.key("lap_count");
    w.int_value(d.lap_count);
    w.key("record_count");
    w.int_value(d.record_count);
    w.end_object();
}

}  // namespace

// The recording duration is the count of records read divided by the tick rate. For example, 36000
// records at 60 Hz give 600 s. The max with 1 keeps a zero or negative tick rate from becoming the
// divisor, so 36000 records at tick rate 0 give 36000 s. The declared count from the disk
// sub-header is kept beside the real count so both can be shown.
InfoReport make_info_report(const std::string& file_text, const IbtFile& file,
                            SessionInfo session) {
    InfoReport r;
    r.file = file_text;
    r.file_len = file.bytes.size();
    r.header = file.header;
    r.disk_sub_header = file.disk_sub_header;
    r.record_count = file.record_count;
    r.declared_record_count = file.disk_sub_header.record_count;
    r.recording_duration_s = static_cast<double>(r.record_count) /
                             static_cast<double>(std::max(file.header.tick_rate, 1));
    r.session_duration_s =
        file.disk_sub_header.session_end_time_s - file.disk_sub_header.session_start_time_s;
    r.start_utc = format_utc_time(file.disk_sub_header.start_unix);
    // The unix time at which session time was zero. For example, start_unix 1000 with
    // session_start_time_s 250.5 gives 749.5.
    r.epoch_start_unix = static_cast<double>(session.start_unix) - session.session_start_time_s;
    r.sector_starts_m.reserve(session.track.sector_starts_pct.size());
    // Each sector start is a fraction of the lap times the track length, e.g. 0.5 of 4000 m gives
    // 2000 m. There is one metre value per fraction, so indices match sector_starts_pct.
    for (double pct : session.track.sector_starts_pct)
        r.sector_starts_m.push_back(pct * session.track.length_m);
    r.newest_buf_offset = newest_buffer(file.header).buf_offset;
    // The session is moved in last because the lines above still read session.track and
    // session.start_unix.
    r.session = std::move(session);
    return r;
}

// An entry with neither type nor name shows only its number. Otherwise raw is "type / name", or
// whichever one is non-empty. The localized label is shown once when it equals raw, and otherwise
// precedes raw in parentheses. For example, entry 2 with raw "Race" and a label "Wyścig" gives "2:
// Wyścig (Race)".
std::string format_session_entry_in(Language lang, const SessionEntry& entry) {
    const std::string num = std::to_string(entry.num);
    if (entry.session_type.empty() && entry.name.empty()) return num;
    std::string raw;
    if (!entry.session_type.empty() && !entry.name.empty())
        raw = entry.session_type + " / " + entry.name;
    else
        raw = entry.session_type.empty() ? entry.name : entry.session_type;
    const std::string label = session_entry_label(entry, lang);
    if (label == raw) return num + ": " + raw;
    return num + ": " + label + " (" + raw + ")";
}

// Emits the lines in a fixed order through push_info_line. Labels come from the message catalog,
// except for the technical header names (tickRate, numVars and so on), which stay the same in both
// languages. The pl flag only switches the few inline words built here.
std::string info_text_in(Language lang, const InfoReport& r) {
    const IbtHeader& h = r.header;
    const DiskSubHeader& d = r.disk_sub_header;
    const SessionInfo& s = r.session;
    const TrackInfo& t = s.track;
    const CarInfo& c = s.car;
    const bool pl = lang == Language::Pl;
    auto label = [&](Msg id) { return catalog_text_in(lang, id); };
    auto num = [](auto v) { return std::to_string(v); };

    std::string out;
    push_info_line(out, label(Msg::FileLabel), r.file);
    push_info_line(out, label(Msg::SizeLabel), num(r.file_len) + " B");
    push_info_line(out, label(Msg::VersionStatusLabel), slash_pair(num(h.version), num(h.status)));
    push_info_line(out, "tickRate:", num(h.tick_rate) + " Hz");
    push_info_line(out, "numVars:", num(h.num_vars));
    push_info_line(out, "bufLen:", num(h.buf_len) + " B");
    push_info_line(out, "bufOffset:", num(r.newest_buf_offset));
    push_info_line(out, "numBuf:", num(h.num_buf));
    push_info_line(out, "varHeaderOffset:", num(h.var_header_offset));
    push_info_line(out, label(Msg::YamlAreaLabel),
                   num(h.session_info_offset) + ", " + num(h.session_info_len) + " B");
    push_info_line(out, label(Msg::RecordsLabel),
                   num(r.record_count) + (pl ? " (deklarowane " : " (declared ") +
                       num(r.declared_record_count) + ")");
    push_info_line(out, label(Msg::RecordingTimeLabel),
                   format_lap_time(r.recording_duration_s) + " (" +
                       format_fixed(r.recording_duration_s, 3) + " s)");
    push_info_line(out, label(Msg::LapCountLabel), num(d.lap_count));
    push_info_line(out, label(Msg::SessionStartLabel),
                   r.start_utc + " (unix " + num(d.start_unix) + ")");
    push_info_line(out, "SessionTime:",
                   format_fixed(d.session_start_time_s, 3) + " s \u2013 " +
                       format_fixed(d.session_end_time_s, 3) + " s (" +
                       format_fixed(r.session_duration_s, 3) + " s)");
    push_info_line(out, label(Msg::SessionEpochLabel), format_fixed(r.epoch_start_unix, 3));
    push_info_line(out, label(Msg::SessionIdsLabel),
                   slash_pair(num(s.session_id), num(s.subsession_id)));
    push_info_line(out, label(Msg::TypeCategoryLabel), slash_pair(s.event_type, s.category));

    std::string sessions;
    // Sessions are joined with "; ". An empty list shows the catalog's None word instead of an
    // empty value.
    for (std::size_t i = 0; i < s.sessions.size(); ++i) {
        if (i > 0) sessions += "; ";
        sessions += format_session_entry_in(lang, s.sessions[i]);
    }
    push_info_line(out, label(Msg::SessionsLabel),
                   s.sessions.empty() ? std::string(label(Msg::None)) : sessions);
    // The current session is the first entry whose num equals session_num. When no entry matches,
    // only the bare number is shown.
    const auto current =
        std::find_if(s.sessions.begin(), s.sessions.end(),
                     [&](const SessionEntry& e) { return e.num == s.session_num; });
    push_info_line(
        out, label(Msg::CurrentSessionLabel),
        current != s.sessions.end() ? format_session_entry_in(lang, *current) : num(s.session_num));

    push_info_line(out, label(Msg::TrackLabel), report_track_label(t));
    push_info_line(out, label(Msg::TrackIdNameLabel), slash_pair(num(t.id), t.name));
    // The turn count is optional. An em dash stands in when it is absent.
    push_info_line(out, label(Msg::TurnsLabel),
                   s.track_num_turns ? num(*s.track_num_turns) : std::string("\u2014"));
    push_info_line(out, label(Msg::LengthLabel), format_fixed(t.length_m, 1) + " m");
    push_info_line(out, label(Msg::LatLonLabel),
                   slash_pair(format_fixed(t.latitude_deg, 6), format_fixed(t.longitude_deg, 6)));
    std::string sectors;
    // Indexes r.sector_starts_m with the same i as the percentages. This requires at least one
    // metre value per percentage, which make_info_report provides.
    for (std::size_t i = 0; i < t.sector_starts_pct.size(); ++i) {
        if (i > 0) sectors += "; ";
        sectors += num(i) + ": " + format_fixed(t.sector_starts_pct[i], 6) + " (" +
                   format_fixed(r.sector_starts_m[i], 1) + " m)";
    }
    push_info_line(out, label(Msg::SectorsLabel),
                   t.sector_starts_pct.empty() ? std::string(label(Msg::None)) : sectors);

    push_info_line(out, label(Msg::CarLabel), name_with_detail(c.screen_name, c.path));
    push_info_line(out, label(Msg::RedlineLabel),
                   format_fixed(c.redline_rpm, 0) + " " + std::string(label(Msg::Rpm)));
    push_info_line(out, label(Msg::ForwardGearsLabel), num(c.forward_gears));
    push_info_line(out, "  Setup:", c.setup_name);
    push_info_line(out, "  CarID:", num(s.car_id));
    push_info_line(out, label(Msg::DriverLabel), s.driver_name);
    // A YAML warning means the session text was read by the fallback path. The warning's own text
    // is shown in parentheses; otherwise the line reads "OK".
    if (s.yaml_warning) {
        push_info_line(
            out, "YAML:", (pl ? "odczyt awaryjny (" : "fallback read (") + *s.yaml_warning + ")");
    } else {
        push_info_line(out, "YAML:", "OK");
    }
    return out;
}

// Keys come in a fixed order; write_session_field_json adds the session part between the epoch and
// the sector distances. The document ends with a single line feed after the closing brace.
std::string info_json(const InfoReport& r) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("file");
    w.string_value(r.file);
    w.key("file_len");
    w.uint_value(r.file_len);
    w.key("header");
    write_header_json(w, r.header);
    w.key("disk_sub_header");
    write_disk_sub_header_json(w, r.disk_sub_header);
    w.key("record_count");
    w.uint_value(r.record_count);
    w.key("declared_record_count");
    w.int_value(r.declared_record_count);
    w.key("recording_duration_s");
    w.f64_value(r.recording_duration_s);
    w.key("session_duration_s");
    w.f64_value(r.session_duration_s);
    w.key("start_utc");
    w.string_value(r.start_utc);
    w.key("epoch_start_unix");
    w.f64_value(r.epoch_start_unix);
    write_session_field_json(w, r.session);
    w.key("sector_starts_m");
    w.begin_array();
    for (double m : r.sector_starts_m) w.f64_value(m);
    w.end_array();
    w.end_object();
    out += '\n';
    return out;
}

// Errors from opening the file, from the byte source and from writing to standard output are each
// returned at once. Nothing is written before the report is complete.
Result<void, Error> run_info_command(const cli_command::Info& command) {
    auto opened = open_ibt(command.file);
    if (!opened.ok()) return Err{Error::from(opened.error())};
    const IbtFile& ibt = opened.value();
    const Language lang = current_language();
    SessionInfo session = build_session_info_in(parse_session_yaml(ibt.session_info_text),
                                                session_header_values(ibt), lang);
    // The first record's SessionNum is the only record data read.
    if (auto failed = ibt.bytes.read_error())
        return Err{Error::from(IbtError(IbtError::Io{command.file, *failed}))};
    // The report shows the path as UTF-8 text.
    const InfoReport report = make_info_report(path_to_utf8(command.file), ibt, std::move(session));
    const std::string out = command.json ? info_json(report) : info_text_in(lang, report);
    auto written = write_stdout(out);
    if (!written.ok()) return Err{std::move(written).error()};
    return Ok{};
}

}  // namespace qel
