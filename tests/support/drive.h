// Drive generator: synthetic recordings of a car driving laps, on top of the
// low-level IbtWriter.
//
// The motion is exact by construction, so tests can compare what the reader
// and lap detection find with what was driven:
//   - Every lap has a pace shape s(p) over the lap fraction p: 1 on the
//     straights, lower in the corners (Gaussian speed dips at given
//     distances, depths and widths; distances are measured around the lap).
//     Speed is v0 * s(p); v0 is chosen so that one lap line to line takes
//     exactly the lap time asked for. Position over time comes from the
//     tabulated inverse of the normalised time integral of 1 / s(p), so the
//     line is crossed at exactly the sum of the lap times.
//   - A pit start stands still in the stall, accelerates along pit road at a
//     fixed rate up to the pit speed, leaves pit road at `pit_exit_pct` and
//     then drives the rest of the out lap at `first_lap_pace_s`. An on-track
//     start begins at `start_pct` at that pace.
//   - Then one lap per entry of `lap_times_s`, then the last, unfinished lap
//     at `last_lap_pace_s` up to `end_pct` (or until `duration_s`).
//
// Sample i is taken at motion time i / tick_rate; SessionTime is
// `session_start_s` plus that. The recording ends with the first sample at
// or after the end of the motion.
//
// The twenty standard channels are written in the simulator's types unless
// switched: any of them can be left out (required ones included, for the
// reader's errors) or given another type code. Integer-like values written
// into float channels and float values into integer channels go through the
// writer's conversions. PlayerTrackSurface holds the simulator's raw track
// location: -1 not in world, 0 off track, 1 in pit stall, 2 approaching
// pits (pit road), 3 on track.
//
// Faults on purpose: the lap counter can rise a sample before or after the
// wrap of LapDistPct, drop by one for a single sample, or be reset to 0;
// SessionTime or the position (LapDistPct and LapDist) can be NaN over time
// windows; the car can go off track or out of the world; incidents can be
// added. LapLastLapTime shows each finished lap's time `official_delay_s`
// after its closing line.
//
// Filler channels (4-byte floats, constant over the recording) are spread
// between the standard ones, to make records of realistic size.
//
// `DriveTruth` reports the motion as driven: the line crossings with their
// exact times and the laps between them. It does not try to predict what
// lap detection makes of the faults; tests reason about that themselves.
// A crossing time interpolated linearly between the two samples around the
// line differs from the exact one by the change of pace across the line
// (about 1e-4 s when the two laps' paces differ by 10 %), plus the f32
// rounding of LapDistPct.
//
// Speed: a one-hour recording (216,000 records of 1 KB) takes a second or
// two; records are built in one buffer and appended, never re-touched.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ibt_writer.h"
#include "support/session_yaml_text.h"

namespace qel {

// The standard channels, in the column order of the sample table.
enum class DriveChannel : std::uint8_t {
    SessionTime,
    Lap,
    SessionNum,
    LapDistPct,
    LapDist,
    Speed,
    Throttle,
    Brake,
    SteeringWheelAngle,
    Gear,
    RPM,
    Lat,
    Lon,
    LatAccel,
    LongAccel,
    IsOnTrack,
    OnPitRoad,
    PlayerTrackSurface,
    PlayerCarMyIncidentCount,
    LapLastLapTime,
};
inline constexpr std::size_t k_drive_channel_count = 20;

// The channel's name in the recording ("SessionTime", ...).
std::string_view drive_channel_name(DriveChannel channel);
// The type code the simulator uses for the channel.
std::int32_t drive_channel_default_type(DriveChannel channel);

struct DriveChannelSpec {
    bool present = true;
    std::int32_t type = ibt_type::k_float;  // any code; see IbtWriter::set
};

// A speed dip centred `distance_m` after the line: speed falls to
// (1 - depth) of the straight-line speed at its lowest; `width_m` is the
// standard deviation of the dip.
struct CornerDip {
    double distance_m = 0.0;
    double depth = 0.3;
    double width_m = 40.0;
};

// The lap counter rises `samples` samples after (positive) or before
// (negative) the wrap of the crossing with index `crossing`.
struct CounterShift {
    std::size_t crossing = 0;
    int samples = 0;
};

// A stretch of session time, [from_s, to_s).
struct TimeWindow {
    double from_s = 0.0;
    double to_s = 0.0;
};

// `add` incidents at the sample nearest to session time `time_s`.
struct IncidentEvent {
    double time_s = 0.0;
    std::int32_t add = 1;
};

struct DriveSpec {
    DriveSpec();

    std::int32_t tick_rate = 60;
    double track_length_m = 4000.0;
    double session_start_s = 0.0;  // SessionTime of the first sample
    std::int64_t start_unix = 1700000000;
    std::int32_t session_num = 0;
    std::int32_t first_lap_number = 1;  // the counter on the first lap

    // Start in the pit stall (out lap) or on the track.
    bool pit_start = true;
    double start_pct = 0.05;  // stall position, or where an on-track start begins
    double stall_s = 4.0;     // time standing in the stall
    double pit_exit_pct = 0.09;
    double pit_speed_ms = 22.0;
    double pit_accel_ms2 = 5.0;
    double first_lap_pace_s = 100.0;  // pace of the first lap's track part, as a lap time

    // One entry per lap driven line to line.
    std::vector<double> lap_times_s = {92.4, 91.8, 93.1};
    // Corner depth factor per lap (first lap, each of lap_times_s, last lap);
    // missing entries are 1.
    std::vector<double> corner_scale;
    double last_lap_pace_s = 95.0;
    // How far the last lap gets: 0 stops at the first sample on or past the
    // last line. Ignored when duration_s > 0.
    double end_pct = 0.4;
    // Ends the motion at this time after the first sample instead (it must
    // fall after the last line; the last lap is cut wherever it is then).
    double duration_s = 0.0;

    // None: seven corners placed at fixed fractions of the lap.
    std::optional<std::vector<CornerDip>> corners;

    // Standard channels, indexed by DriveChannel.
    std::array<DriveChannelSpec, k_drive_channel_count> channels;
    void omit(DriveChannel channel) { channels[static_cast<std::size_t>(channel)].present = false; }
    void set_type(DriveChannel channel, std::int32_t type_code) {
        channels[static_cast<std::size_t>(channel)].type = type_code;
    }
    // Filler channels spread between the standard ones.
    int filler_channels = 0;

    // Lap counter faults.
    std::vector<CounterShift> counter_shifts;
    std::vector<double>
        counter_glitches_s;                // one sample one lower, at the sample nearest this time
    std::vector<double> counter_resets_s;  // counter 0 from the sample nearest this time on
    // NaN windows (session time of the sample, as driven).
    std::vector<TimeWindow> nan_session_time;
    std::vector<TimeWindow> nan_position;  // LapDistPct and LapDist

    // LapLastLapTime: its value before the first official time, the delay
    // after the line, and whether the out lap gets an official time too.
    double initial_last_lap_time_s = -1.0;
    double official_delay_s = 1.0;
    bool official_out_lap = false;

    std::vector<IncidentEvent> incidents;
    std::vector<TimeWindow> off_track;     // PlayerTrackSurface 0
    std::vector<TimeWindow> not_in_world;  // PlayerTrackSurface -1, IsOnTrack false

    // Session-info text. `session` is written by canonical_session_yaml with
    // its track length set from track_length_m, in Latin-1 or, with
    // `session_text_utf8`, in UTF-8 (as the simulator can be set to write
    // it); `session_info_bytes`, when set, is stored as it is instead.
    CanonicalSession session;
    bool session_text_utf8 = false;
    std::optional<std::string> session_info_bytes;
};

// One crossing of the start/finish line as driven.
struct DriveCrossing {
    double time_s = 0.0;            // exact session time of the crossing
    std::uint64_t wrap_sample = 0;  // first sample past the line
};

// One lap of the motion: from the first sample or a crossing to the next
// crossing or the last sample.
struct DriveLap {
    std::int32_t number = 0;  // the counter at its first sample (shifts and glitches aside)
    bool starts_at_line = false;
    bool ends_at_line = false;
    bool from_pit_stall = false;
    double start_time_s = 0.0;         // crossing time, or session time of the first sample
    double end_time_s = 0.0;           // crossing time, or session time of the last sample
    std::optional<double> lap_time_s;  // the lap time driven, for line-to-line laps
    // LapLastLapTime shown after the lap's closing line, as the channel's
    // type stores it (an f32 value for the simulator's float channel).
    std::optional<double> official_time_s;
    std::uint64_t first_sample = 0;
    std::uint64_t last_sample = 0;
};

struct DriveTruth {
    std::uint64_t record_count = 0;
    std::vector<DriveCrossing> crossings;  // only those inside the recording
    std::vector<DriveLap> laps;
};

// Describes the recording into `writer` (channels, session info, headers and
// records, appended raw; the disk sub-header's record count is set); the
// caller may still change header words before building.
DriveTruth write_drive(const DriveSpec& spec, IbtWriter& writer);

struct Drive {
    std::vector<std::uint8_t> bytes;
    DriveTruth truth;
};

// The recording's file bytes (the same as write_drive and IbtWriter::build).
Drive make_drive(const DriveSpec& spec);
// Writes the recording to a file (throws std::runtime_error on failure).
DriveTruth write_drive_file(const DriveSpec& spec, const std::filesystem::path& path);

// A one-hour recording at 60 Hz: 216,000 records of about 1 KB, the twenty
// standard channels among 250 channels.
DriveSpec hour_drive_spec();

}  // namespace qel
