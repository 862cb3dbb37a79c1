/*
 * Builds the compare command's two outputs from one CompareReport. format_compare_text_in appends
 * the header lines and then calls one push_* helper per section; each helper fills a TextTable,
 * renders it and adds a line feed. compare_report_json drives a JsonWriter through the write_*
 * helpers in the field order of the records. Absent optional values become JSON null, except the
 * grid, delta series and readout, whose keys are left out entirely. signed_fixed and
 * write_lap_ref_json are shared with other files; everything else stays in the anonymous
 * namespace.
 */
#include "cli/compare_report.h"

#include <algorithm>
#include <cmath>

#include "cli/export_command.h"
#include "cli/language.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/session_json.h"
#include "library/session_kind.h"
#include "model/json_writer.h"
#include "model/time_text.h"

namespace qel {

namespace {

// Shown wherever a value is absent or a lap has no entry for a row.
const char* const k_dash = "\u2014";

std::string label(Language lang, Msg id) { return std::string(catalog_text_in(lang, id)); }

// The display name wins when set, otherwise the internal name. A non-empty config is appended in
// parentheses, so name "ring" with config "gp" gives "ring (gp)".
std::string track_label(const TrackInfo& track) {
    std::string text = track.display_name.empty() ? track.name : track.display_name;
    if (!track.config_name.empty()) text += " (" + track.config_name + ")";
    return text;
}

// Presence is the only test: an absent value gives the dash, and a present one is handed to
// format_fixed as is.
std::string fixed_or_dash(const std::optional<double>& v, unsigned decimals) {
    return v ? format_fixed(*v, decimals) : std::string(k_dash);
}

std::string signed_or_dash(const std::optional<double>& v, unsigned decimals) {
    return v ? signed_fixed(*v, decimals) : std::string(k_dash);
}

// Every table is followed by its own line feed, so each caller only adds the blank line between
// sections.
void push_table(std::string& out, const TextTable& table) {
    out += table_render(table);
    out += '\n';
}

// One row per lap in report order. The reference shows the localized "reference" label instead of
// its own delta, which would be zero. Only the alias and lap reference columns are left-aligned.
void push_laps_table(std::string& out, Language lang, const CompareReport& r) {
    TextTable t = table_new({"", label(lang, Msg::TimeHeading), label(lang, Msg::AtFinishHeading),
                             label(lang, Msg::LapHeading)},
                            {false, true, true, false});
    for (const CompareLapView& v : r.laps) {
        t.rows.push_back(
            {v.alias, v.lap_time,
             v.is_reference ? label(lang, Msg::Reference) : format_delta(v.delta_end_s),
             lap_ref_display(v.lap_ref)});
    }
    push_table(out, t);
}

// Columns are sector, from, to, one column per lap alias and the theoretical best. The rows follow
// the sectors of the first lap view, which is the reference.
void push_sector_table(std::string& out, Language lang, const CompareReport& r) {
    std::vector<std::string> headers{label(lang, Msg::SectorHeading),
                                     label(lang, Msg::FromMHeading), label(lang, Msg::ToMHeading)};
    std::vector<bool> right{false, true, true};
    for (const CompareLapView& v : r.laps) {
        headers.push_back(v.alias);
        right.push_back(true);
    }
    headers.push_back(label(lang, Msg::TheoreticalHeading));
    right.push_back(true);
    TextTable t = table_new(headers, right);

    // With no laps, no sector rows are printed and the table holds only the total row.
    if (!r.laps.empty()) {
        for (const SectorView& s : r.laps.front().sectors) {
            std::vector<std::string> row{s.label, format_fixed(s.start_m, 1),
                                         format_fixed(s.end_m, 1)};
            for (const CompareLapView& v : r.laps) {
                // s.index is used as the position in each lap's own sector list. If the reference
                // has S1 to S3 and P1 has only two sectors, the S3 row shows a dash in P1's
                // column.
                if (s.index >= v.sectors.size()) {
                    row.emplace_back(k_dash);
                    continue;
                }
                const SectorView& own = v.sectors[static_cast<std::size_t>(s.index)];
                // Only the reference's own view has no delta, so its cell is the bare time and the
                // others read "time (delta)".
                if (!own.delta_s)
                    row.push_back(own.time);
                else
                    row.push_back(own.time + " (" + format_delta(*own.delta_s) + ")");
            }
            // Linear search by sector index; a sector with no theoretical entry gets a dash in the
            // last column.
            auto best =
                std::find_if(r.theoretical.sectors.begin(), r.theoretical.sectors.end(),
                             [&](const TheoreticalSectorView& b) { return b.index == s.index; });
            row.push_back(best == r.theoretical.sectors.end()
                              ? std::string(k_dash)
                              : best->time + " (" + best->source_alias + ")");
            t.rows.push_back(std::move(row));
        }
    }
    // The total row spans 0 m to the track length. Every lap except the reference adds its delta
    // of sector totals in parentheses.
    std::vector<std::string> total{label(lang, Msg::Total), format_fixed(0.0, 1),
                                   format_fixed(r.track.length_m, 1)};
    for (const CompareLapView& v : r.laps) {
        if (v.is_reference)
            total.push_back(format_lap_time(v.sectors_total_s));
        else
            total.push_back(format_lap_time(v.sectors_total_s) + " (" +
                            format_delta(v.sectors_total_delta_s) + ")");
    }
    total.push_back(r.theoretical.total);
    t.rows.push_back(std::move(total));
    push_table(out, t);
}

// Corner geometry comes from r.corners, and the minimum speed and braking/throttle points come
// from the reference's corner_stats, paired by position. The row count is the shorter of the two
// lists, so an entry without a partner is not printed. With no laps the table has only its header.
void push_reference_corners(std::string& out, Language lang, const CompareReport& r) {
    TextTable t =
        table_new({label(lang, Msg::LapNumberHeading), label(lang, Msg::ApexHeading),
                   label(lang, Msg::FromMHeading), label(lang, Msg::ToMHeading), "min R km/h",
                   label(lang, Msg::BrakingRHeading), label(lang, Msg::FullThrottleRHeading)},
                  std::vector<bool>(7, true));
    const std::vector<CornerStatsView> none;
    const std::vector<CornerStatsView>& stats = r.laps.empty() ? none : r.laps.front().corner_stats;
    const std::size_t rows = std::min(r.corners.size(), stats.size());
    for (std::size_t i = 0; i < rows; ++i) {
        const Corner& c = r.corners[i];
        const CornerStatsView& s = stats[i];
        t.rows.push_back({std::to_string(c.number), format_fixed(c.apex_m, 0),
                          format_fixed(c.start_m, 0), format_fixed(c.end_m, 0),
                          format_fixed(s.min_speed_kmh, 1), fixed_or_dash(s.brake_start_m, 0),
                          fixed_or_dash(s.full_throttle_m, 0)});
    }
    push_table(out, t);
}

// One table per compared lap. Comparisons and stats are paired by position and cut to the shorter
// list. The min-speed column is this lap's own speed, while the delta columns carry a sign. An
// absent brake or full-throttle delta prints a dash.
void push_lap_corners(std::string& out, Language lang, const CompareLapView& v) {
    TextTable t = table_new(
        {label(lang, Msg::LapNumberHeading), label(lang, Msg::LossHeading),
         "min " + v.alias + " km/h", "\u0394 min km/h", label(lang, Msg::BrakingDeltaHeading),
         label(lang, Msg::ThrottleDeltaHeading), label(lang, Msg::HintHeading)},
        {true, true, true, true, true, true, false});
    const std::size_t rows = std::min(v.corner_comparisons.size(), v.corner_stats.size());
    for (std::size_t i = 0; i < rows; ++i) {
        const CornerComparisonView& d = v.corner_comparisons[i];
        const CornerStatsView& s = v.corner_stats[i];
        t.rows.push_back({std::to_string(d.corner), format_delta(d.time_delta_s),
                          format_fixed(s.min_speed_kmh, 1), signed_fixed(d.min_speed_delta_kmh, 1),
                          signed_or_dash(d.brake_delta_m, 0),
                          signed_or_dash(d.full_throttle_delta_m, 0), d.hint});
    }
    push_table(out, t);
}

// One row per lap at the readout distance, using the already-converted units (km/h, percent,
// degrees) rather than the raw fields.
void push_readout(std::string& out, Language lang, const ReadoutView& r) {
    TextTable t =
        table_new({"", "delta s", label(lang, Msg::TimeSHeading), "km/h",
                   label(lang, Msg::ThrottlePctHeading), label(lang, Msg::BrakePctHeading),
                   label(lang, Msg::GearHeading), label(lang, Msg::Rpm),
                   label(lang, Msg::SteeringHeading), "x m", "y m"},
                  {false, true, true, true, true, true, true, true, true, true, true});
    for (const ReadoutLapView& l : r.laps) {
        t.rows.push_back({l.alias, format_delta(l.delta_s), format_fixed(l.time_s, 3),
                          format_fixed(l.speed_kmh, 1), format_fixed(l.throttle_pct, 0),
                          format_fixed(l.brake_pct, 0), std::to_string(l.gear),
                          format_fixed(l.rpm, 0), format_fixed(l.steering_deg, 1),
                          format_fixed(l.x_m, 1), format_fixed(l.y_m, 1)});
    }
    push_table(out, t);
}

// --- JSON ---------------------------------------------------------------------

void write_optional_f64(JsonWriter& w, const std::optional<double>& v) {
    // An absent value is written as null instead of leaving the key out, so every object of one
    // kind carries the same keys.
    if (v)
        w.f64_value(*v);
    else
        w.null_value();
}

void write_f64_member(JsonWriter& w, std::string_view key, double v) {
    w.key(key);
    w.f64_value(v);
}

// "delta_s" is always present: it is null in the reference's own sectors and past the reference's
// sector count.
void write_sector_view(JsonWriter& w, const SectorView& s) {
    w.begin_object();
    w.key("index");
    w.uint_value(s.index);
    w.key("label");
    w.string_value(s.label);
    write_f64_member(w, "start_m", s.start_m);
    write_f64_member(w, "end_m", s.end_m);
    write_f64_member(w, "time_s", s.time_s);
    w.key("time");
    w.string_value(s.time);
    w.key("delta_s");
    write_optional_f64(w, s.delta_s);
    w.end_object();
}

void write_corner_stats_view(JsonWriter& w, const CornerStatsView& c) {
    w.begin_object();
    w.key("corner");
    w.uint_value(c.corner);
    write_f64_member(w, "time_s", c.time_s);
    write_f64_member(w, "min_speed_ms", c.min_speed_ms);
    w.key("brake_start_m");
    write_optional_f64(w, c.brake_start_m);
    w.key("full_throttle_m");
    write_optional_f64(w, c.full_throttle_m);
    write_f64_member(w, "min_speed_kmh", c.min_speed_kmh);
    w.end_object();
}

void write_corner_comparison_view(JsonWriter& w, const CornerComparisonView& c) {
    w.begin_object();
    w.key("corner");
    w.uint_value(c.corner);
    write_f64_member(w, "time_delta_s", c.time_delta_s);
    write_f64_member(w, "min_speed_delta_ms", c.min_speed_delta_ms);
    w.key("brake_delta_m");
    write_optional_f64(w, c.brake_delta_m);
    w.key("full_throttle_delta_m");
    write_optional_f64(w, c.full_throttle_delta_m);
    w.key("hint");
    w.string_value(c.hint);
    write_f64_member(w, "min_speed_delta_kmh", c.min_speed_delta_kmh);
    w.end_object();
}

// Keys follow the member order of CompareLapView, except sectors_total_delta_s, which only the
// text report reads.
void write_lap_view(JsonWriter& w, const CompareLapView& v) {
    w.begin_object();
    w.key("alias");
    w.string_value(v.alias);
    w.key("lap_ref");
    write_lap_ref_json(w, v.lap_ref);
    w.key("is_reference");
    w.bool_value(v.is_reference);
    write_f64_member(w, "lap_time_s", v.lap_time_s);
    w.key("lap_time");
    w.string_value(v.lap_time);
    write_f64_member(w, "delta_end_s", v.delta_end_s);
    w.key("sectors");
    w.begin_array();
    for (const SectorView& s : v.sectors) write_sector_view(w, s);
    w.end_array();
    write_f64_member(w, "sectors_total_s", v.sectors_total_s);
    w.key("corner_stats");
    w.begin_array();
    for (const CornerStatsView& c : v.corner_stats) write_corner_stats_view(w, c);
    w.end_array();
    w.key("corner_comparisons");
    w.begin_array();
    for (const CornerComparisonView& c : v.corner_comparisons) write_corner_comparison_view(w, c);
    w.end_array();
    // The grid and delta_s keys appear only when the view borrowed them, which happens with
    // --series. Without it they are omitted, not null.
    if (v.grid) {
        w.key("grid");
        // Uses the same grid layout as the export command's JSON output.
        serialize_grid_lap(*v.grid, w);
    }
    if (v.delta_s) {
        w.key("delta_s");
        w.begin_array();
        for (double d : *v.delta_s) w.f64_value(d);
        w.end_array();
    }
    w.end_object();
}

// Each sector names its source lap both as a full lap reference and as the alias chosen when the
// view was built.
void write_theoretical_view(JsonWriter& w, const TheoreticalView& t) {
    w.begin_object();
    w.key("sectors");
    w.begin_array();
    for (const TheoreticalSectorView& s : t.sectors) {
        w.begin_object();
        w.key("index");
        w.uint_value(s.index);
        w.key("label");
        w.string_value(s.label);
        write_f64_member(w, "time_s", s.time_s);
        w.key("time");
        w.string_value(s.time);
        w.key("source");
        write_lap_ref_json(w, s.source);
        w.key("source_alias");
        w.string_value(s.source_alias);
        w.end_object();
    }
    w.end_array();
    write_f64_member(w, "total_s", t.total_s);
    w.key("total");
    w.string_value(t.total);
    w.end_object();
}

// Each lap carries both raw units (m/s, fractions, radians) and converted ones (km/h, percent,
// degrees), in that order.
void write_readout_view(JsonWriter& w, const ReadoutView& r) {
    w.begin_object();
    write_f64_member(w, "distance_m", r.distance_m);
    w.key("laps");
    w.begin_array();
    for (const ReadoutLapView& l : r.laps) {
        w.begin_object();
        w.key("alias");
        w.string_value(l.alias);
        w.key("lap_ref");
        write_lap_ref_json(w, l.lap_ref);
        w.key("is_reference");
        w.bool_value(l.is_reference);
        write_f64_member(w, "delta_s", l.delta_s);
        write_f64_member(w, "distance_m", l.distance_m);
        write_f64_member(w, "time_s", l.time_s);
        write_f64_member(w, "speed_ms", l.speed_ms);
        write_f64_member(w, "throttle", l.throttle);
        write_f64_member(w, "brake", l.brake);
        write_f64_member(w, "steering_rad", l.steering_rad);
        w.key("gear");
        w.int_value(l.gear);
        write_f64_member(w, "rpm", l.rpm);
        write_f64_member(w, "x_m", l.x_m);
        write_f64_member(w, "y_m", l.y_m);
        write_f64_member(w, "speed_kmh", l.speed_kmh);
        write_f64_member(w, "throttle_pct", l.throttle_pct);
        write_f64_member(w, "brake_pct", l.brake_pct);
        write_f64_member(w, "steering_deg", l.steering_deg);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace

// Adds "+" to any finite value whose text does not start with "-". For example, 3.0 with one
// decimal gives "+3.0" and -2.5 stays "-2.5". Non-finite values are returned without a sign.
std::string signed_fixed(double value, unsigned decimals) {
    std::string text = format_fixed(value, decimals);
    if (!std::isfinite(value) || (!text.empty() && text[0] == '-')) return text;
    std::string plus = "+";
    plus += text;
    return plus;
}

// Sentences that are not in the message catalog are picked inline between Polish and English
// through `pl`. The section order is header, laps, sectors, corners and an optional readout. The
// output ends with the last table's line feed, with no blank line after it.
std::string format_compare_text_in(Language lang, const CompareReport& r) {
    const bool pl = lang == Language::Pl;
    std::string out;

    out += label(lang, Msg::TrackLabel) + " " + track_label(r.track) + ", " +
           format_fixed(r.track.length_m, 1) + " m";
    // The YAML turn count appears only when the report carries one, here and in the corners
    // heading.
    if (r.track_num_turns) {
        out += pl ? ", " + std::to_string(*r.track_num_turns) + " zakrętów wg YAML"
                  : ", " + std::to_string(*r.track_num_turns) + " turns according to the YAML";
    }
    out += '\n';
    out +=
        label(lang, Msg::CarLabel) + " " + name_with_detail(r.car.screen_name, r.car.path) + '\n';
    out += pl ? "Siatka: co " : "Grid: every ";
    out += format_fixed(r.step_m, 1);
    out += pl ? " m, " : " m, ";
    out += std::to_string(r.grid_points);
    out += pl ? " punktów\n" : " points\n";

    out += '\n';
    out += label(lang, Msg::LapsLabel) + '\n';
    push_laps_table(out, lang, r);
    out += '\n';

    out += label(lang, Msg::SectorsTitle) + '\n';
    push_sector_table(out, lang, r);
    out += '\n';

    out += pl ? "Zakręty: " : "Corners: ";
    out += std::to_string(r.corner_count);
    out += pl ? " wykrytych na R" : " detected on R";
    if (r.track_num_turns) out += " (YAML: " + std::to_string(*r.track_num_turns) + ")";
    out += '\n';

    // With no detected corners, only the no-corners line is printed and no per-lap corner tables
    // follow.
    if (r.corners.empty()) {
        out += label(lang, Msg::NoCorners) + '\n';
    } else {
        push_reference_corners(out, lang, r);
        for (const CompareLapView& v : r.laps) {
            // The reference is skipped because its view has no corner comparisons against itself.
            if (v.is_reference) continue;
            out += '\n';
            out += v.alias + (pl ? " kontra R:\n" : " vs R:\n");
            push_lap_corners(out, lang, v);
        }
    }

    if (r.readout) {
        out += '\n';
        out += pl ? "Odczyt przy " : "Readout at ";
        out += format_fixed(r.readout->distance_m, 1);
        out += " m:\n";
        push_readout(out, lang, *r.readout);
    }
    return out;
}

// The occurrence is null when the reference does not pin one.
void write_lap_ref_json(JsonWriter& w, const LapRef& ref) {
    w.begin_object();
    w.key("source");
    w.string_value(ref.source);
    w.key("lap");
    w.int_value(ref.lap);
    w.key("occurrence");
    if (ref.occurrence)
        w.uint_value(*ref.occurrence);
    else
        w.null_value();
    w.end_object();
}

// Builds the whole document in one string, so the caller can write it with a single write.
std::string compare_report_json(const CompareReport& report) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("track");
    write_track_info_json(w, report.track);
    w.key("car");
    write_car_info_json(w, report.car);
    w.key("track_num_turns");
    if (report.track_num_turns)
        w.int_value(*report.track_num_turns);
    else
        w.null_value();
    write_f64_member(w, "step_m", report.step_m);
    w.key("grid_points");
    w.uint_value(report.grid_points);
    w.key("reference");
    write_lap_ref_json(w, report.reference);
    w.key("laps");
    w.begin_array();
    for (const CompareLapView& v : report.laps) write_lap_view(w, v);
    w.end_array();
    w.key("corners");
    w.begin_array();
    // Corners carry only their number and distances; per-lap values live in each lap's
    // corner_stats.
    for (const Corner& c : report.corners) {
        w.begin_object();
        w.key("number");
        w.uint_value(c.number);
        write_f64_member(w, "apex_m", c.apex_m);
        write_f64_member(w, "start_m", c.start_m);
        write_f64_member(w, "end_m", c.end_m);
        w.end_object();
    }
    w.end_array();
    w.key("corner_count");
    w.uint_value(report.corner_count);
    w.key("theoretical");
    write_theoretical_view(w, report.theoretical);
    // The readout key exists only when --at was given, and is omitted rather than null.
    if (report.readout) {
        w.key("readout");
        write_readout_view(w, *report.readout);
    }
    w.end_object();
    // The document ends with a line feed.
    out += '\n';
    return out;
}

}  // namespace qel
