// The compare command: one reference lap against up to three other laps on
// a common distance grid.
//
//   qel compare [--step M] [--at M] [--series] [--json] <REF> [<CMP>...]
//
// Order of work, each step ending the command at its first failure with the
// error unchanged:
//   1. parse every lap reference (no file is read before all of them parse);
//   2. load each recording once through a RecordingCache (keyed by the file
//      text as typed);
//   3. resolve every reference in its recording;
//   4. compare_laps with the reference first; it alone limits the number of
//      compared laps, so "too many laps" comes after every file was read.
// The comparison then becomes report records (the views below), written as
// one JSON document or as the text report (both in compare_report.h), both
// assembled whole and written with one write.
//
// Aliases: "R" for the reference, "P1" to "P3" for the others in argument
// order; sectors are labelled "S1", "S2", ... A lap named twice keeps two
// positions; a theoretical sector credits the earliest position whose lap
// reference equals the one holding the best time.
//
// JSON: keys in the order of the records below; a non-finite number and an
// absent optional value are null; "grid" and "delta_s" of a lap exist only
// with --series and "readout" only with --at (absent, never null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/compare.h"
#include "analysis/corners.h"
#include "analysis/grid.h"
#include "cli/command_line.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/json_writer.h"
#include "model/lap_ref.h"
#include "model/result.h"
#include "telemetry/session_info.h"

namespace qel {

struct SectorView {
    std::uint64_t index = 0;
    std::string label;  // "S{index + 1}"
    double start_m = 0;
    double end_m = 0;
    double time_s = 0;
    std::string time;  // format_lap_time of time_s
    // This sector minus the reference's sector at the same list position;
    // absent in the reference's own view and past the reference's sectors.
    std::optional<double> delta_s;
};

struct CornerStatsView {
    std::uint64_t corner = 0;
    double time_s = 0;
    double min_speed_ms = 0;
    std::optional<double> brake_start_m;
    std::optional<double> full_throttle_m;
    double min_speed_kmh = 0;
};

struct CornerComparisonView {
    std::uint64_t corner = 0;
    double time_delta_s = 0;
    double min_speed_delta_ms = 0;
    std::optional<double> brake_delta_m;
    std::optional<double> full_throttle_delta_m;
    std::string hint;
    double min_speed_delta_kmh = 0;
};

struct CompareLapView {
    std::string alias;
    LapRef lap_ref;
    bool is_reference = false;
    double lap_time_s = 0;
    std::string lap_time;
    double delta_end_s = 0;  // last delta of the series, 0 for an empty one
    std::vector<SectorView> sectors;
    double sectors_total_s = 0;
    std::vector<CornerStatsView> corner_stats;
    std::vector<CornerComparisonView> corner_comparisons;  // empty for the reference
    // With --series only: the entry's grid and delta series, borrowed from
    // the Comparison the views were built from.
    const GridLap* grid = nullptr;
    const std::vector<double>* delta_s = nullptr;
    // Not in the JSON document; read by the text report.
    double sectors_total_delta_s = 0;
};

struct TheoreticalSectorView {
    std::uint64_t index = 0;
    std::string label;
    double time_s = 0;
    std::string time;
    LapRef source;
    std::string source_alias;  // alias of the first lap with that reference, else "?"
};

struct TheoreticalView {
    std::vector<TheoreticalSectorView> sectors;
    double total_s = 0;
    std::string total;
};

struct ReadoutLapView {
    std::string alias;
    LapRef lap_ref;
    bool is_reference = false;
    double delta_s = 0;
    double distance_m = 0;
    double time_s = 0;
    double speed_ms = 0;
    double throttle = 0;
    double brake = 0;
    double steering_rad = 0;
    std::int32_t gear = 0;
    double rpm = 0;
    double x_m = 0;
    double y_m = 0;
    double speed_kmh = 0;
    double throttle_pct = 0;
    double brake_pct = 0;
    double steering_deg = 0;
};

struct ReadoutView {
    double distance_m = 0;  // the clamped distance of the first row
    std::vector<ReadoutLapView> laps;
};

// The whole report; the JSON document's keys in this order.
struct CompareReport {
    TrackInfo track;
    CarInfo car;
    std::optional<std::int64_t> track_num_turns;
    double step_m = 0;
    std::uint64_t grid_points = 0;
    LapRef reference;
    std::vector<CompareLapView> laps;
    std::vector<Corner> corners;
    std::uint64_t corner_count = 0;
    TheoreticalView theoretical;
    std::optional<ReadoutView> readout;
};

// "R" for position 0, else "P{position}".
std::string lap_alias(std::size_t position);

// The options the command hands to compare_laps (hints in `lang`).
CompareOptions compare_options_in(Language lang, std::optional<double> step);

std::vector<CompareLapView> build_lap_views(const Comparison& comparison, bool series);
TheoreticalView build_theoretical_view(const Comparison& comparison);
ReadoutView build_readout_view(const Comparison& comparison, double at_m);

// The report of a comparison. With `series` the lap views borrow the grids
// and delta series of `comparison`, which must then outlive the report.
CompareReport build_compare_report(const Comparison& comparison,
                                   std::optional<std::int64_t> track_num_turns, double step_m,
                                   bool series, std::optional<double> at_m);

Result<void, Error> run_compare_command(const cli_command::Compare& command);

}  // namespace qel
