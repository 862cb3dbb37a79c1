// The laps command: the laps of one or more recordings with their times.
//
// Every file is processed in argument order before anything is written:
// open and parse it, build its session summary, read its sample table
// through the record stream, detect the laps and turn each lap into a
// display row. The file is closed and the sample table released as soon as
// the file's entry is built; only the entries (header values and rows) stay
// until the output is assembled.
//
// A file that cannot be read or lacks a required channel does not stop the
// others. In text mode its error goes to standard error at once ("error:
// file X: ...") and its section is the "File:" line alone; in JSON mode the
// error is the entry's "error" member and nothing goes to standard error.
// Either way, after the one write of the output the command ends with the
// error "failed to process N of M files".
//
// Display rows: the simulator's official lap time is shown only when it
// agrees with the interpolated time to within 0.05 s (strictly); otherwise
// the interpolated time is shown, and a lap without an interpolated time
// shows none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analysis/lap_detection.h"
#include "cli/command_line.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/lap_record.h"
#include "model/result.h"
#include "telemetry/session_info.h"

namespace qel {

// One lap as shown: the detected record and the values derived from it.
struct LapsRow {
    LapRecord record;
    std::string kind_label;                 // the kind in the report's language
    double duration_s = 0;                  // end_time_s - start_time_s
    std::optional<double> official_time_s;  // last_lap_time_s when trusted
    std::optional<double> display_time_s;   // official, else interpolated
    std::optional<std::string> display_time;
    std::optional<double> difference_s;  // interpolated - last_lap_time_s
};

LapsRow make_laps_row_in(Language lang, const LapRecord& record);

// One file that was read.
struct LapsFileReport {
    std::string file;
    std::uint64_t record_count = 0;
    CarInfo car;
    TrackInfo track;
    std::string driver_name;
    std::optional<std::string> yaml_warning;
    std::vector<std::string> missing_channels;
    std::vector<LapsRow> laps;
};

// One file that failed: its error with the causes, joined by ": ".
struct LapsFileFailure {
    std::string file;
    std::string error;
};

using LapsFileEntry = std::variant<LapsFileReport, LapsFileFailure>;

// Reads, analyses and describes one file (texts in `lang`).
LapsFileEntry laps_file_entry_in(Language lang, const std::filesystem::path& path);

// The track as the recording reports label it: display_name, else name,
// with " (config_name)" when there is a configuration name.
std::string report_track_label(const TrackInfo& track);

// The whole text report and the whole JSON document (with its final line
// feed).
std::string laps_text_in(Language lang, const std::vector<LapsFileEntry>& entries);
std::string laps_json(const std::vector<LapsFileEntry>& entries);

// The stderr line of a failed file in text mode.
std::string laps_failure_line_in(Language lang, const LapsFileFailure& failure);
// "failed to process {} of {} files" / "nie udało się przetworzyć {} z {} plików".
std::string laps_failed_text_in(Language lang, std::uint64_t failed, std::uint64_t total);

Result<void, Error> run_laps_command(const cli_command::Laps& command);

}  // namespace qel
