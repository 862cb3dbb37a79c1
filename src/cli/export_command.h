// The export command: one full lap on the distance grid, as CSV or JSON.
//
//   qel export [--step M] (--csv | --json) <LAP>
//
// Order of work: the output format is checked first (exactly one of --csv
// and --json), before the lap reference is parsed or any file is read; then
// the reference is parsed, its recording loaded through a RecordingCache, the
// lap resolved and put on the grid (2 m unless --step says otherwise; the
// grid builder rejects a step that is not a positive number). A grid error
// is reported as "lap <reference>: <why>".
//
// JSON: the GridLap object (step_m, then the ten columns as arrays, one
// element per grid point), assembled whole and written once.
//
// CSV: a fixed header (the same in both languages) and one line per grid
// point, streamed through an 8192-byte buffer while standard output stays
// locked, so the whole text is never held in memory. Columns and decimals:
//
//   dystans_m      distance_m             3
//   czas_s         time_s                 4
//   predkosc_kmh   speed_ms * 3.6         2
//   gaz_proc       throttle * 100         1
//   hamulec_proc   brake * 100            1
//   bieg           gear                   integer
//   obroty         rpm                    0
//   kierownica_st  steering_rad in deg    2
//   x_m, y_m       x_m, y_m               2
//
// A number keeps its minus sign even when it rounds to zero ("-0.00"); a
// value that is not finite leaves its field empty. The first failed write
// stops the export; a reader that went away (broken pipe) counts as success.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/grid.h"
#include "cli/command_line.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/json_writer.h"
#include "model/lap_ref.h"
#include "model/result.h"
#include "platform/os_error.h"

namespace qel {

inline constexpr double k_default_grid_step_m = 2.0;
inline constexpr std::size_t k_csv_buffer_len = 8192;
inline constexpr std::string_view k_grid_csv_header =
    "dystans_m,czas_s,predkosc_kmh,gaz_proc,hamulec_proc,bieg,obroty,kierownica_st,x_m,y_m\n";

// The GridLap object: "step_m" and the ten columns in their fixed order.
void serialize_grid_lap(const GridLap& grid, JsonWriter& w);

// Where the CSV goes, one buffer at a time.
using CsvSink = std::function<Result<void, OsError>(std::string_view)>;

// The header and every grid point through a buffer of k_csv_buffer_len
// bytes; the first failing write is returned at once.
Result<void, OsError> write_grid_csv(const GridLap& grid, const CsvSink& sink);

// The CSV line of grid point `index` (line feed included).
std::string grid_csv_row(const GridLap& grid, std::size_t index);

// "lap {}: {}" / "okrążenie {}: {}" of the reference and the grid error.
std::string lap_grid_error_text_in(Language lang, const LapRef& ref, const GridError& error);

Result<void, Error> run_export_command(const cli_command::Export& command);

}  // namespace qel
