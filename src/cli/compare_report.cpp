#include "cli/compare_report.h"

#include <algorithm>
#include <cmath>

#include "cli/language.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "library/session_kind.h"
#include "model/time_text.h"

namespace qel {

namespace {

const char* const k_dash = "\u2014";

std::string label(Language lang, Msg id) { return std::string(catalog_text_in(lang, id)); }

std::string track_label(const TrackInfo& track) {
    std::string text = track.display_name.empty() ? track.name : track.display_name;
    if (!track.config_name.empty()) text += " (" + track.config_name + ")";
    return text;
}

std::string fixed_or_dash(const std::optional<double>& v, unsigned decimals) {
    return v ? format_fixed(*v, decimals) : std::string(k_dash);
}

std::string signed_or_dash(const std::optional<double>& v, unsigned decimals) {
    return v ? signed_fixed(*v, decimals) : std::string(k_dash);
}

void push_table(std::string& out, const TextTable& table) {
    out += table_render(table);
    out += '\n';
}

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

    if (!r.laps.empty()) {
        for (const SectorView& s : r.laps.front().sectors) {
            std::vector<std::string> row{s.label, format_fixed(s.start_m, 1),
                                         format_fixed(s.end_m, 1)};
            for (const CompareLapView& v : r.laps) {
                if (s.index >= v.sectors.size()) {
                    row.emplace_back(k_dash);
                    continue;
                }
                const SectorView& own = v.sectors[static_cast<std::size_t>(s.index)];
                if (!own.delta_s)
                    row.push_back(own.time);
                else
                    row.push_back(own.time + " (" + format_delta(*own.delta_s) + ")");
            }
            auto best = std::find_if(r.theoretical.sectors.begin(), r.theoretical.sectors.end(),
                                     [&](const TheoreticalSectorView& b) { return b.index == s.index; });
            row.push_back(best == r.theoretical.sectors.end()
                              ? std::string(k_dash)
                              : best->time + " (" + best->source_alias + ")");
            t.rows.push_back(std::move(row));
        }
    }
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

}  // namespace

std::string signed_fixed(double value, unsigned decimals) {
    std::string text = format_fixed(value, decimals);
    if (!std::isfinite(value) || (!text.empty() && text[0] == '-')) return text;
    std::string plus = "+";
    plus += text;
    return plus;
}

std::string format_compare_text_in(Language lang, const CompareReport& r) {
    const bool pl = lang == Language::Pl;
    std::string out;

    out += label(lang, Msg::TrackLabel) + " " + track_label(r.track) + ", " +
           format_fixed(r.track.length_m, 1) + " m";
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

    if (r.corners.empty()) {
        out += label(lang, Msg::NoCorners) + '\n';
    } else {
        push_reference_corners(out, lang, r);
        for (const CompareLapView& v : r.laps) {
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

std::string format_compare_text(const CompareReport& report) {
    return format_compare_text_in(current_language(), report);
}

}  // namespace qel
