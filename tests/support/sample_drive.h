// Sample drives: sample tables of a car lapping at constant speed, built in
// memory for the lap tests and benchmarks, with the true crossing times of
// the start/finish line known exactly.
//
// The car's progress is P(t) = start_pct + (t - start_time_s) / lap_time_s
// laps; each sample k at t = start_time_s + k / rate_hz holds
// lap_dist_pct = P - floor(P) and lap = start_lap + floor(P), so the counter
// rises on the first sample after the line. Every sample is on track
// (surface 4, in the world, not on pit road) with an incident count of 0 and
// no official lap time; tests change columns afterwards for their case.
// With `official_after_s` set, lap_last_lap_time_s starts at 0 and shows
// lap_time_s + 0.001 * m from that long after crossing m (m = 0, 1, ...)
// on: a value of its own per crossing, as the official time of a lap must
// differ from the one shown during it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/sample_table.h"

namespace qel {

struct DrivePlan {
    double rate_hz = 60.0;
    double start_time_s = 0.0;
    double lap_time_s = 90.0;
    double start_pct = 0.0;      // fraction at the first sample, 0 <= start_pct < 1
    std::int32_t start_lap = 1;  // counter at the first sample
    std::uint64_t samples = 0;
    std::optional<double> official_after_s;
};

struct SampleDrive {
    SampleTable table;
    std::vector<double> crossing_times_s;         // true time of each line crossing
    std::vector<std::uint64_t> crossing_samples;  // first sample after each crossing
};

SampleDrive make_sample_drive(const DrivePlan& plan);

// The number of samples from the start until the car reaches `progress`
// laps (counted like P above), rounded up.
std::uint64_t samples_until(const DrivePlan& plan, double progress);

}  // namespace qel
