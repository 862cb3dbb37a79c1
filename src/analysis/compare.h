// Lap comparison: a reference lap and up to three other laps on one distance
// grid.
//
// `compare_laps` checks the request before building anything (at most three
// other laps; every lap full; every lap from the reference's track id and
// configuration with exactly the same track length), then builds each lap's
// grid once and measures it against the reference:
//   - the time delta at every grid point (lap minus reference; equal track
//     length and step give identical grid distances, so no interpolation);
//   - the sector times over the reference track's boundaries, and over all
//     laps the theoretical best;
//   - the reference's corners, every lap's statistics at them and, for the
//     other laps, the differences with a hint.
// The first failing check or step ends the call with its error. `readout_at`
// then reads every lap at one distance (clamped to the lap).
//
// The comparison is pure: it borrows the recordings for the call and returns
// a result that owns everything in it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/corners.h"
#include "analysis/grid.h"
#include "analysis/sectors.h"
#include "model/bilingual.h"
#include "model/lap_record.h"
#include "model/lap_ref.h"
#include "model/result.h"
#include "model/sample_table.h"
#include "telemetry/session_info.h"

namespace qel {

// One lap handed to the comparison. It only refers to the caller's data,
// which must outlive the call.
struct CompareLap {
    const LapRef& lap_ref;
    const SessionInfo& session;
    const SampleTable& samples;
    const LapRecord& lap;
};

struct CompareOptions {
    double step_m = 2.0;
    CornerOptions corner_options;
    HintOptions hints;
};

struct CompareEntry {
    LapRef lap_ref;
    GridLap grid;
    LapSectors sectors;
    std::vector<double> delta_s;  // one per grid point; zeros for the reference
    std::vector<CornerStats> corner_stats;
    std::vector<CornerComparison> corner_comparisons;  // empty for the reference
    double lap_time_s = 0;                             // last grid time; NaN for an empty grid
    bool is_reference = false;
};

struct Comparison {
    TrackInfo track;  // the reference's
    CarInfo car;      // the reference's
    LapRef reference;
    std::vector<CompareEntry> entries;  // reference first, then the others in order
    std::vector<Corner> corners;        // found on the reference lap
    TheoreticalBest theoretical;
    double step_m = 0;
};

// One lap read at one distance.
struct ReadoutRow {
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
};

// The grids of two laps do not line up.
struct DeltaError {
    struct DifferentGrids {
        std::uint64_t reference_points = 0;
        std::uint64_t compared_points = 0;
        double reference_step_m = 0;
        double compared_step_m = 0;
        bool operator==(const DifferentGrids&) const = default;
    };
    // A grid whose distance and time columns differ in length.
    struct BrokenGrid {
        std::uint64_t points = 0;
        std::uint64_t times = 0;
        bool operator==(const BrokenGrid&) const = default;
    };
    using Variant = std::variant<DifferentGrids, BrokenGrid>;
    Variant value;

    template <class V>
    requires(!std::is_same_v<std::decay_t<V>, DeltaError> && std::is_constructible_v<Variant, V&&>)
        DeltaError(V&& v)
        : value(std::forward<V>(v)) {}

    Bilingual texts() const;
    std::string text_in(Language lang) const;
    std::string display() const;
    std::string debug() const;
    bool operator==(const DeltaError&) const = default;
};

// A lap from another track than the reference's.
struct TrackMismatch {
    LapRef lap_ref;
    std::string track;  // the lap's track label
    LapRef reference;
    std::string reference_track;

    std::string debug() const;
    bool operator==(const TrackMismatch&) const = default;
};

struct CompareError {
    struct TooManyLaps {
        std::uint64_t given = 0;  // laps besides the reference
        std::uint64_t max = 0;
        bool operator==(const TooManyLaps&) const = default;
    };
    struct NotFull {
        LapRef lap_ref;
        LapKind kind = LapKind::Full;
        bool operator==(const NotFull&) const = default;
    };
    struct DifferentTrack {
        TrackMismatch mismatch;
        bool operator==(const DifferentTrack&) const = default;
    };
    struct DifferentLength {
        LapRef lap_ref;
        double length_m = 0;
        double reference_length_m = 0;
        bool operator==(const DifferentLength&) const = default;
    };
    struct Grid {
        LapRef lap_ref;
        GridError error;
        bool operator==(const Grid&) const = default;
    };
    struct Delta {
        LapRef lap_ref;
        DeltaError error;
        bool operator==(const Delta&) const = default;
    };
    using Variant =
        std::variant<TooManyLaps, NotFull, DifferentTrack, DifferentLength, Grid, Delta>;
    Variant value;

    template <class V>
    requires(!std::is_same_v<std::decay_t<V>, CompareError> &&
             std::is_constructible_v<Variant, V&&>) CompareError(V&& v)
        : value(std::forward<V>(v)) {}

    Bilingual texts() const;
    std::string text_in(Language lang) const;
    // The message in the language of `shared_language`; it has no causes.
    std::string display() const;
    std::string debug() const;
    bool operator==(const CompareError&) const = default;
};

// The most laps besides the reference.
inline constexpr std::uint64_t k_max_compared_laps = 3;

Result<Comparison, CompareError> compare_laps(const CompareLap& reference,
                                              std::span<const CompareLap> others,
                                              const CompareOptions& options);

// Every entry read at distance_m (clamped to its grid), in entry order; an
// entry without grid points gives no row.
std::vector<ReadoutRow> readout_at(const Comparison& comparison, double distance_m);

// Whole copies, the same wherever a track or car is copied.
TrackInfo clone_track_info(const TrackInfo& track);
CarInfo clone_car_info(const CarInfo& car);

}  // namespace qel
