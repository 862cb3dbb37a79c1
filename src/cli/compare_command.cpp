/*
 * Runs the compare command: it parses each lap reference, loads every source recording into one
 * cache, finds each lap and compares the first lap against the rest. The resulting `Comparison` is
 * turned into a `CompareReport` of display views and written as JSON or text. Laps are named by
 * position in every view: the reference is "R" and the others are "P1", "P2" and so on. The views
 * copy values from the comparison and add converted units (km/h, percent, degrees) beside the raw
 * ones.
 */
#include "cli/compare_command.h"

#include <span>
#include <utility>

#include "cli/compare_report.h"
#include "cli/export_command.h"
#include "cli/language.h"
#include "cli/output.h"
#include "cli/recording_cache.h"
#include "library/session_json.h"
#include "model/time_text.h"

namespace qel {

namespace {

// Degrees per radian (180/π), used to convert steering to degrees.
constexpr double k_deg_per_rad = 57.29577951308232;

// Sector indices start at zero, and labels at one: index 0 gives "S1", index 2 gives "S3".
std::string sector_label(std::uint64_t index) {
    std::string label = "S";
    label += std::to_string(index + 1);
    return label;
}

}  // namespace

// Position 0 is the reference "R"; any other keeps its number, so position 2 gives "P2". The lap
// views, theoretical sources and readout all use this naming.
std::string lap_alias(std::size_t position) {
    if (position == 0) return "R";
    std::string alias = "P";
    alias += std::to_string(position);
    return alias;
}

// Only the grid step and the hint language vary. An absent step takes `k_default_grid_step_m`, and
// a given one is passed on without a range check.
CompareOptions compare_options_in(Language lang, std::optional<double> step) {
    CompareOptions o;
    o.step_m = step.value_or(k_default_grid_step_m);
    o.corner_options.corner_window_m = 40.0;
    o.corner_options.corner_min_drop_ms = 1.3888888888888888;
    o.corner_options.corner_rel_drop = 0.03;
    o.corner_options.brake_threshold = 0.1;
    o.corner_options.throttle_threshold = 0.95;
    o.hints.min_time_delta_s = 0.02;
    o.hints.min_brake_delta_m = 5.0;
    o.hints.min_speed_delta_kmh = 2.0;
    o.hints.min_throttle_delta_m = 5.0;
    o.hints.language = lang;
    return o;
}

// Entry 0 is the reference. A sector delta is set only for other laps whose sector index exists
// among the reference's sectors: reference S2 31.0 s against a lap's 31.4 s gives +0.4. An empty
// delta series gives an end delta of 0.
std::vector<CompareLapView> build_lap_views(const Comparison& comparison, bool series) {
    std::vector<CompareLapView> views;
    if (comparison.entries.empty()) return views;
    const CompareEntry& reference = comparison.entries.front();
    const std::vector<Sector>& ref_sectors = reference.sectors.sectors;
    views.reserve(comparison.entries.size());
    for (std::size_t k = 0; k < comparison.entries.size(); ++k) {
        const CompareEntry& e = comparison.entries[k];
        CompareLapView v;
        v.alias = lap_alias(k);
        v.lap_ref = e.lap_ref;
        v.is_reference = k == 0;
        v.lap_time_s = e.lap_time_s;
        v.lap_time = format_lap_time(e.lap_time_s);
        v.delta_end_s = e.delta_s.empty() ? 0.0 : e.delta_s.back();
        v.sectors.reserve(e.sectors.sectors.size());
        for (const Sector& s : e.sectors.sectors) {
            SectorView sv;
            sv.index = s.index;
            sv.label = sector_label(s.index);
            sv.start_m = s.start_m;
            sv.end_m = s.end_m;
            sv.time_s = s.time_s;
            sv.time = format_lap_time(s.time_s);
            if (k != 0 && s.index < ref_sectors.size()) {
                sv.delta_s = s.time_s - ref_sectors[static_cast<std::size_t>(s.index)].time_s;
            }
            v.sectors.push_back(std::move(sv));
        }
        v.sectors_total_s = e.sectors.total_s;
        v.sectors_total_delta_s = e.sectors.total_s - reference.sectors.total_s;
        v.corner_stats.reserve(e.corner_stats.size());
        for (const CornerStats& c : e.corner_stats) {
            // The last field is the minimum speed in km/h: 25 m/s × 3.6 gives 90.
            v.corner_stats.push_back({c.corner, c.time_s, c.min_speed_ms, c.brake_start_m,
                                      c.full_throttle_m, c.min_speed_ms * 3.6});
        }
        v.corner_comparisons.reserve(e.corner_comparisons.size());
        for (const CornerComparison& c : e.corner_comparisons) {
            v.corner_comparisons.push_back({c.corner, c.time_delta_s, c.min_speed_delta_ms,
                                            c.brake_delta_m, c.full_throttle_delta_m, c.hint,
                                            c.min_speed_delta_ms * 3.6});
        }
        // With series, the view points into the comparison's grid and delta series, so the views
        // must not outlive `comparison`.
        if (series) {
            v.grid = &e.grid;
            v.delta_s = &e.delta_s;
        }
        views.push_back(std::move(v));
    }
    return views;
}

TheoreticalView build_theoretical_view(const Comparison& comparison) {
    TheoreticalView t;
    t.sectors.reserve(comparison.theoretical.sectors.size());
    for (const BestSector& b : comparison.theoretical.sectors) {
        TheoreticalSectorView s;
        s.index = b.sector.index;
        s.label = sector_label(b.sector.index);
        s.time_s = b.sector.time_s;
        s.time = format_lap_time(b.sector.time_s);
        s.source = b.lap_ref;
        std::size_t k = 0;
        while (k < comparison.entries.size() && !(comparison.entries[k].lap_ref == b.lap_ref)) ++k;
        s.source_alias = k < comparison.entries.size() ? lap_alias(k) : std::string(1, '?');
        t.sectors.push_back(std::move(s));
    }
    t.total_s = comparison.theoretical.total_s;
    t.total = format_lap_time(t.total_s);
    return t;
}

ReadoutView build_readout_view(const Comparison& comparison, double at_m) {
    ReadoutView r;
    const std::vector<ReadoutRow> rows = readout_at(comparison, at_m);
    // When no rows come back, the readout reports the requested distance; otherwise it reports the
    // first row's distance.
    r.distance_m = rows.empty() ? at_m : rows.front().distance_m;
    r.laps.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const ReadoutRow& row = rows[k];
        ReadoutLapView l;
        l.alias = lap_alias(k);
        l.lap_ref = row.lap_ref;
        l.is_reference = row.is_reference;
        l.delta_s = row.delta_s;
        l.distance_m = row.distance_m;
        l.time_s = row.time_s;
        l.speed_ms = row.speed_ms;
        l.throttle = row.throttle;
        l.brake = row.brake;
        l.steering_rad = row.steering_rad;
        l.gear = row.gear;
        l.rpm = row.rpm;
        l.x_m = row.x_m;
        l.y_m = row.y_m;
        l.speed_kmh = row.speed_ms * 3.6;
        l.throttle_pct = row.throttle * 100.0;
        l.brake_pct = row.brake * 100.0;
        // A value of 0.5 rad gives about 28.65°.
        l.steering_deg = row.steering_rad * k_deg_per_rad;
        r.laps.push_back(std::move(l));
    }
    return r;
}

CompareReport build_compare_report(const Comparison& comparison,
                                   std::optional<std::int64_t> track_num_turns, double step_m,
                                   bool series, std::optional<double> at_m) {
    CompareReport report;
    report.track = clone_track_info(comparison.track);
    report.car = clone_car_info(comparison.car);
    report.track_num_turns = track_num_turns;
    report.step_m = step_m;
    // The grid size is taken from the first entry's grid, and 0 is used when there are none.
    report.grid_points = comparison.entries.empty() ? 0 : grid_len(comparison.entries.front().grid);
    report.reference = comparison.reference;
    report.laps = build_lap_views(comparison, series);
    report.corners = comparison.corners;
    report.corner_count = report.corners.size();
    report.theoretical = build_theoretical_view(comparison);
    // A readout is built only when --at was given.
    if (at_m) report.readout = build_readout_view(comparison, *at_m);
    return report;
}

Result<void, Error> run_compare_command(const cli_command::Compare& command) {
    std::vector<LapRef> refs;
    refs.reserve(command.laps.size());
    for (const std::string& text : command.laps) {
        // Every reference is parsed before any file is loaded, so the first bad one fails the
        // command without reading a recording.
        auto parsed = parse_lap_ref(text);
        if (!parsed.ok()) return Err{Error::from(parsed.error())};
        refs.push_back(std::move(parsed).value());
    }
    if (refs.empty()) return Ok{};  // the command line always gives one

    RecordingCache cache;
    // All sources are loaded into the cache first, so the lookups below find each lap's recording
    // there.
    for (const LapRef& ref : refs) {
        auto loaded = load_recording(cache, ref.source);
        if (!loaded.ok()) return Err{std::move(loaded).error()};
    }

    std::vector<CompareLap> compare_laps_in;
    compare_laps_in.reserve(refs.size());
    for (const LapRef& ref : refs) {
        auto found = find_cached_lap(cache, ref);
        if (!found.ok()) return Err{std::move(found).error()};
        const LoadedRecording& rec = *found.value().recording;
        compare_laps_in.push_back(CompareLap{ref, rec.session, rec.samples, *found.value().lap});
    }

    const Language lang = current_language();
    const CompareOptions options = compare_options_in(lang, command.step);
    // The refs guard above ensures the vector is non-empty, so `front()` is valid. The first lap
    // is the reference, and `subspan(1)` passes the others, possibly none.
    auto compared = compare_laps(compare_laps_in.front(),
                                 std::span<const CompareLap>(compare_laps_in).subspan(1), options);
    if (!compared.ok()) return Err{Error::from(compared.error())};
    const Comparison& comparison = compared.value();

    // The track's turn count comes from the reference lap's session.
    const CompareReport report =
        build_compare_report(comparison, compare_laps_in.front().session.track_num_turns,
                             options.step_m, command.series, command.at);
    std::string out =
        command.json ? compare_report_json(report) : format_compare_text_in(lang, report);
    // Output is built and written only after every step has succeeded, so a failure prints nothing
    // to standard output.
    return write_stdout_owned(std::move(out));
}

}  // namespace qel
