// In-memory laps for the grid, sector, corner and comparison tests and the
// comparison benchmark: a car driven around a circular track at a speed
// profile of the distance, sampled at a fixed rate straight into a
// SampleTable, with the LapRecords of its laps.
//
// The recording starts on the out lap at `start_pct`, drives `full_laps`
// laps line to line and stops a tenth into the next lap. Speed at distance d
// of lap k is `top_speed_ms` minus cosine-shaped dips (lowest exactly at the
// dip's centre), times the factor of every slowdown of lap k covering d.
// Braking is 0.6 while the profile falls, full throttle otherwise. Line
// crossings are interpolated linearly between the samples around them, the
// same way the grid places the lap, so the lap times match the grid's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/lap_record.h"
#include "model/sample_table.h"
#include "telemetry/session_info.h"

namespace qel::lap_synth {

struct Dip {
    double center_m = 0;
    double depth_ms = 0;
    double half_width_m = 0;
};

// Speed times `factor` on lap `lap` (1 = the first full lap) over [from_m, to_m).
struct Slowdown {
    std::int32_t lap = 1;
    double from_m = 0;
    double to_m = 0;
    double factor = 1;
};

struct Plan {
    double length_m = 3000;
    double top_speed_ms = 50;
    double hz = 60;
    std::int32_t full_laps = 2;
    double start_pct = 0.9;
    std::vector<Dip> dips;
    std::vector<Slowdown> slowdowns;
    std::vector<double> sector_starts_pct;
    double lat0_deg = 50.0;
    double lon0_deg = 20.0;
};

struct Recording {
    SessionInfo session;
    SampleTable samples;
    std::vector<LapRecord> laps;  // out lap, full laps 1..n, the unfinished lap

    const LapRecord& full_lap(std::int32_t number) const { return laps.at(number); }
};

inline double profile(const Plan& plan, double d) {
    double v = plan.top_speed_ms;
    for (const Dip& dip : plan.dips) {
        double x = d - dip.center_m;
        if (std::fabs(x) < dip.half_width_m) {
            v -= dip.depth_ms * 0.5 * (1 + std::cos(M_PI * x / dip.half_width_m));
        }
    }
    return v;
}

inline double profile_slope(const Plan& plan, double d) {
    double s = 0;
    for (const Dip& dip : plan.dips) {
        double x = d - dip.center_m;
        if (std::fabs(x) < dip.half_width_m) {
            s += dip.depth_ms * 0.5 * M_PI / dip.half_width_m *
                 std::sin(M_PI * x / dip.half_width_m);
        }
    }
    return s;
}

inline double speed_at(const Plan& plan, std::int32_t lap, double d) {
    double v = profile(plan, d);
    for (const Slowdown& s : plan.slowdowns) {
        if (s.lap == lap && d >= s.from_m && d < s.to_m) v *= s.factor;
    }
    return v;
}

inline Recording drive(const Plan& plan) {
    const double length = plan.length_m;
    const double dt = 1.0 / plan.hz;
    const double end = (plan.full_laps + 1 + 0.1) * length;
    constexpr double k_rad = 0.017453292519943295;
    constexpr double k_r = 6378137.0;
    const double radius = length / (2 * M_PI);

    std::vector<double> time, total, speed;
    double d = plan.start_pct * length;
    double t = 0;
    while (d < end) {
        auto lap = static_cast<std::int32_t>(std::floor(d / length));
        time.push_back(t);
        total.push_back(d);
        speed.push_back(speed_at(plan, lap, d - lap * length));
        // Midpoint steps, so both laps of a comparison carry the same tiny
        // integration error whatever their sampling phase.
        const double h = dt / 20;
        for (int sub = 0; sub < 20; ++sub) {
            auto l = static_cast<std::int32_t>(std::floor(d / length));
            double mid = d + speed_at(plan, l, d - l * length) * (h / 2);
            auto lm = static_cast<std::int32_t>(std::floor(mid / length));
            d += speed_at(plan, lm, mid - lm * length) * h;
        }
        t += dt;
    }

    const std::size_t n = time.size();
    Recording rec;
    rec.samples = new_sample_table(n);
    SampleTable& s = rec.samples;
    for (std::size_t i = 0; i < n; ++i) {
        auto lap = static_cast<std::int32_t>(std::floor(total[i] / length));
        double in_lap = total[i] - lap * length;
        double slope = profile_slope(plan, in_lap);
        s.session_time_s[i] = time[i];
        s.lap[i] = lap;
        s.session_num[i] = 0;
        s.lap_dist_pct[i] = in_lap / length;
        s.lap_dist_m[i] = in_lap;
        s.speed_ms[i] = speed[i];
        s.brake[i] = slope < -1e-3 ? 0.6 : 0.0;
        s.throttle[i] = slope < -1e-3 ? 0.0 : 1.0;
        s.steering_rad[i] = 0.1;
        s.gear[i] = std::min(6, 1 + static_cast<int>(speed[i] / 12));
        s.rpm[i] = 3000 + speed[i] * 100;
        double theta = 2 * M_PI * in_lap / length;
        double east = radius * std::sin(theta);
        double north = radius * std::cos(theta);
        s.lat_deg[i] = plan.lat0_deg + north / k_r / k_rad;
        s.lon_deg[i] = plan.lon0_deg + east / (k_r * std::cos(plan.lat0_deg * k_rad)) / k_rad;
        s.is_on_track[i] = true;
        s.track_surface[i] = 4;
    }

    // Laps: consecutive runs of one counter value.
    std::vector<double> crossing;  // crossing[k]: time the line is crossed into lap k
    crossing.push_back(0);
    std::size_t first = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        if (i < n && s.lap[i] == s.lap[i - 1]) continue;
        LapRecord lap;
        lap.number = s.lap[first];
        lap.first_sample = first;
        lap.last_sample = i - 1;
        if (i < n) {
            double line = s.lap[i] * length;
            double u = (line - total[i - 1]) / (total[i] - total[i - 1]);
            crossing.push_back(time[i - 1] + (time[i] - time[i - 1]) * u);
        }
        const std::size_t k = rec.laps.size();
        if (k == 0) {
            lap.kind = LapKind::OutLap;
            lap.start_time_s = time[0];
            lap.end_time_s = crossing[1];
        } else if (i < n) {
            lap.kind = LapKind::Full;
            lap.start_time_s = crossing[k];
            lap.end_time_s = crossing[k + 1];
            lap.interpolated_time_s = lap.end_time_s - lap.start_time_s;
        } else {
            lap.kind = LapKind::Incomplete;
            lap.start_time_s = crossing[k];
            lap.end_time_s = time[n - 1];
        }
        rec.laps.push_back(lap);
        first = i;
    }

    TrackInfo& track = rec.session.track;
    track.id = 42;
    track.name = "testring";
    track.display_name = "Test Ring";
    track.length_m = length;
    track.latitude_deg = plan.lat0_deg;
    track.longitude_deg = plan.lon0_deg;
    track.sector_starts_pct = plan.sector_starts_pct;
    rec.session.car.screen_name = "Test Car";
    rec.session.tick_rate = static_cast<std::int32_t>(plan.hz);
    return rec;
}

}  // namespace qel::lap_synth
