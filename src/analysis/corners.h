// Corners of a lap and the driving hints at them.
//
// A corner is where the car slows down and speeds up again. The speed along
// the grid is smoothed over a distance window (a centred running mean of the
// finite speeds, cut short at the lap's ends), then followed as a zig-zag of
// valleys and peaks: a turning point counts only once the speed has moved
// away from it by the threshold max(min drop, share x top smoothed speed).
// Every valley inside the lap is a corner reaching from the peak before it to
// the peak after it; the first corner starts at 0 and the last ends at the
// lap length, so the corners cover the lap without gaps.
//
// Every lap is measured at the reference lap's corners (time through, lowest
// speed, start of the braking run before the slowest point, first full
// throttle after it); the differences, compared lap minus reference, are
// worded as a short hint in English or Polish.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/grid.h"
#include "model/bilingual.h"

namespace qel {

struct Corner {
    std::uint64_t number = 0;  // 1, 2, ... in track order
    double apex_m = 0;         // lowest smoothed speed
    double start_m = 0;
    double end_m = 0;
};

struct CornerStats {
    std::uint64_t corner = 0;
    double time_s = 0;
    double min_speed_ms = 0;  // NaN when the lap has no finite speed there
    std::optional<double> brake_start_m;
    std::optional<double> full_throttle_m;
};

// Compared lap minus reference at one corner.
struct CornerComparison {
    std::uint64_t corner = 0;
    double time_delta_s = 0;
    double min_speed_delta_ms = 0;
    std::optional<double> brake_delta_m;          // both laps braked
    std::optional<double> full_throttle_delta_m;  // both laps reached full throttle
    std::string hint;
};

struct HintOptions {
    double min_time_delta_s = 0.02;
    double min_brake_delta_m = 5.0;
    double min_speed_delta_kmh = 2.0;
    double min_throttle_delta_m = 5.0;
    Language language = Language::En;  // of the hint texts
};

struct CornerOptions {
    double corner_window_m = 40.0;
    double corner_min_drop_ms = 1.3888888888888888;  // 5 km/h
    double corner_rel_drop = 0.03;
    double brake_threshold = 0.1;      // brake above this is braking
    double throttle_threshold = 0.95;  // throttle at or above this is full
};

// One smoothed speed per grid point.
std::vector<double> smooth_speed(const GridLap& grid, double window_m);

std::vector<Corner> detect_corners(const GridLap& grid, const CornerOptions& options);

// One CornerStats per corner, measured on `grid` (empty for a grid without points).
std::vector<CornerStats> corner_metrics(const GridLap& grid, const std::vector<Corner>& corners,
                                        const CornerOptions& options);

// Compared minus reference, paired by position up to the shorter list.
std::vector<CornerComparison> corner_differences(const std::vector<CornerStats>& reference,
                                                 const std::vector<CornerStats>& compared,
                                                 const HintOptions& hints);

std::string hint_text(double time_delta_s, double min_speed_delta_ms,
                      std::optional<double> brake_delta_m,
                      std::optional<double> full_throttle_delta_m, const HintOptions& hints);

}  // namespace qel
