/*
 * Builds a synthetic sample table of a car driving steady laps. Sample k lies k/rate_hz after
 * start_time_s, and its progress in laps is start_pct plus that time over lap_time_s. That
 * progress sets the lap fraction and the lap number, while the other fields get fixed on-track
 * values. Where the lap number changes, the exact crossing time and its sample index are recorded.
 * With official_after_s set, each lap's time appears in lap_last_lap_time_s that long after its
 * crossing.
 */
#include "support/sample_drive.h"

#include <cmath>

namespace qel {

// Example: start_pct 0.5, lap_time_s 10, rate_hz 60 and progress 1.0 give ceil(0.5·10·60) = 300
// samples.
std::uint64_t samples_until(const DrivePlan& plan, double progress) {
    return static_cast<std::uint64_t>(
        std::ceil((progress - plan.start_pct) * plan.lap_time_s * plan.rate_hz));
}

SampleDrive make_sample_drive(const DrivePlan& plan) {
    SampleDrive drive;
    const std::uint64_t n = plan.samples;
    drive.table = new_sample_table(n);
    SampleTable& t = drive.table;

    double official = 0.0;
    std::size_t next_official = 0;  // the next crossing whose time is not shown yet
    for (std::uint64_t k = 0; k < n; ++k) {
        const double time = plan.start_time_s + static_cast<double>(k) / plan.rate_hz;
        const double progress = plan.start_pct + (time - plan.start_time_s) / plan.lap_time_s;
        const double whole = std::floor(progress);
        t.session_time_s[k] = time;
        t.lap_dist_pct[k] = progress - whole;
        t.lap[k] = plan.start_lap + static_cast<std::int32_t>(whole);
        t.track_surface[k] = 4;
        t.is_on_track[k] = true;
        t.on_pit_road[k] = false;
        t.incident_count[k] = 0;

        if (k > 0 && t.lap[k] != t.lap[k - 1]) {
            const double m = std::floor(progress);
            // The time is the exact crossing between two samples. With start_pct 0.5 and
            // lap_time_s 10, it is start_time_s + 5.
            drive.crossing_times_s.push_back(plan.start_time_s +
                                             (m - plan.start_pct) * plan.lap_time_s);
            drive.crossing_samples.push_back(k);
        }
        if (plan.official_after_s) {
            while (next_official < drive.crossing_times_s.size() &&
                   time >= drive.crossing_times_s[next_official] + *plan.official_after_s) {
                // A value of its own per crossing, so that each new time
                // differs from the one shown during the lap.
                official = plan.lap_time_s + 0.001 * static_cast<double>(next_official);
                ++next_official;
            }
            t.lap_last_lap_time_s[k] = official;
        }
    }
    return drive;
}

}  // namespace qel
