// The distance grid: one full lap resampled at fixed distance steps.
//
// Laps are compared by distance, not by time. `build_lap_grid` places the
// samples of one full lap on the track (distance = lap fraction x track
// length, time since the lap's start crossing), anchors the list at distance
// 0 / time 0 and at the track length / lap time, and interpolates every
// driving channel at the grid distances 0, s, 2s, ... and exactly L. The car's
// position comes from an equirectangular projection around the track's
// reference point (metres east and north of it).
//
// Trace building, in outline:
//   pre-line sample (fraction p-1), lap samples f..l, post-line sample (p+1)
//   -> keep only points that advance both distance and time
//   -> insert the anchors (0, 0) and (L, T), dropping whatever they overtake
//   -> interpolate the list at every grid distance (binary search per point).
//
// Grid size is capped by the quotient length / step < 5000000, so a grid has
// at most 5000001 points. Allocation failure while building one (several
// large grids at a tiny step) is reported as `OutOfMemory`, never thrown.
//
// The lookups `sample_grid_at` and `interpolate_at` serve the comparison,
// sector and corner analyses; they expect ascending distance lists, which
// every grid made here is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/bilingual.h"
#include "model/lap_record.h"
#include "model/result.h"
#include "model/sample_table.h"
#include "telemetry/session_info.h"

namespace qel {

// One full lap on the distance grid. Every column has one entry per point.
struct GridLap {
    double step_m = 0;
    std::vector<double> distance_m;
    std::vector<double> time_s;
    std::vector<double> speed_ms;
    std::vector<double> throttle;
    std::vector<double> brake;
    std::vector<double> steering_rad;
    std::vector<std::int32_t> gear;
    std::vector<double> rpm;
    std::vector<double> x_m;
    std::vector<double> y_m;
};

// The values of a GridLap at one distance.
struct GridSample {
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

// One sample of the sample table placed on the lap.
struct TracePoint {
    double distance_m = 0;
    double time_s = 0;
    double speed_ms = 0;
    double throttle = 0;
    double brake = 0;
    double steering_rad = 0;
    double rpm = 0;
    double x_m = 0;
    double y_m = 0;
    std::int32_t gear = 0;
};

// Why a lap gets no grid. Variants in the order the checks run.
struct GridError {
    struct NotFull {
        LapKind kind = LapKind::Full;
        bool operator==(const NotFull&) const = default;
    };
    struct NoLapTime {
        bool operator==(const NoLapTime&) const = default;
    };
    struct InvalidStep {
        double step_m = 0;
        bool operator==(const InvalidStep&) const = default;
    };
    struct InvalidLength {
        double length_m = 0;
        bool operator==(const InvalidLength&) const = default;
    };
    struct TooManyPoints {
        std::uint64_t points = 0;
        std::uint64_t max = 0;
        bool operator==(const TooManyPoints&) const = default;
    };
    struct SamplesOutOfRange {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint64_t len = 0;
        bool operator==(const SamplesOutOfRange&) const = default;
    };
    // Memory for a grid of this many points (or its work lists) ran out.
    struct OutOfMemory {
        std::uint64_t points = 0;
        bool operator==(const OutOfMemory&) const = default;
    };

    using Variant = std::variant<NotFull, NoLapTime, InvalidStep, InvalidLength, TooManyPoints,
                                 SamplesOutOfRange, OutOfMemory>;
    Variant value;

    template <class V>
    requires(!std::is_same_v<std::decay_t<V>, GridError> && std::is_constructible_v<Variant, V&&>)
        GridError(V&& v)
        : value(std::forward<V>(v)) {}

    Bilingual texts() const;
    std::string text_in(Language lang) const;
    // The text in the language of `shared_language`.
    std::string display() const;
    // Variant name and fields by name, e.g. `InvalidStep { step_m: 0 }`.
    std::string debug() const;

    bool operator==(const GridError&) const = default;
};

// The largest quotient length / step a grid may have (exclusive).
inline constexpr std::uint64_t k_max_grid_points = 5000000;

Result<GridLap, GridError> build_lap_grid(const SampleTable& samples, const LapRecord& lap,
                                          const TrackInfo& track, double step_m);

// 0, s, 2s, ... below L, then exactly L.
Result<std::vector<double>, GridError> grid_distances(double length_m, double step_m);

// Sample `index` placed at lap fraction `fraction` (which may lie outside 0..1
// for the samples just before and after the line).
TracePoint read_trace_point(const SampleTable& samples, std::uint64_t index, double fraction,
                            const TrackInfo& track);

// The values of an ascending point list at distance x (linear, gear of the
// nearer point); nothing for an empty list.
std::optional<TracePoint> interpolate_points(const std::vector<TracePoint>& points, double x);

// The number of points of a grid: the length of its shortest column.
std::uint64_t grid_len(const GridLap& grid);

// The grid's values at distance x, clamped to the grid (NaN reads the first
// point); nothing for a grid without points.
std::optional<GridSample> sample_grid_at(const GridLap& grid, double x);

// The grid's row `index` (below grid_len).
GridSample grid_row(const GridLap& grid, std::uint64_t index);

// ys at x over ascending xs, clamped to the ends, linear in between; nothing
// for empty lists or a NaN x.
std::optional<double> interpolate_at(const std::vector<double>& xs, const std::vector<double>& ys,
                                     double x);

}  // namespace qel
