/*
 * Copies the samples with indices from first to last, both included, of every channel into a new
 * table, and keeps the list of missing channels.
 */
#include "library/sample_slice.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qel {

SampleTable slice_samples(const SampleTable& table, std::uint64_t first, std::uint64_t last) {
    SampleTable out;
    // Copied even when the range is empty, so an empty slice still reports the same missing
    // channels.
    out.missing_channels = table.missing_channels;
    const std::uint64_t n = sample_table_len(table);
    // A reversed range, or one that starts at or past the end, gives a table with no samples.
    if (last < first || first >= n) return out;
    const auto begin = static_cast<std::ptrdiff_t>(first);
    // Last is clamped to the final sample: n = 10, first = 3, last = 50 gives begin 3, end 10, so
    // 7 samples.
    const auto end = static_cast<std::ptrdiff_t>(std::min(last, n - 1) + 1);  // <= n
    const auto cut = [&](auto& to, const auto& from) {
        to.assign(from.begin() + begin, from.begin() + end);
    };
    // Every channel is cut with the same bounds, so the slice's channels stay aligned sample for
    // sample.
    cut(out.session_time_s, table.session_time_s);
    cut(out.lap, table.lap);
    cut(out.session_num, table.session_num);
    cut(out.lap_dist_pct, table.lap_dist_pct);
    cut(out.lap_dist_m, table.lap_dist_m);
    cut(out.speed_ms, table.speed_ms);
    cut(out.throttle, table.throttle);
    cut(out.brake, table.brake);
    cut(out.steering_rad, table.steering_rad);
    cut(out.gear, table.gear);
    cut(out.rpm, table.rpm);
    cut(out.lat_deg, table.lat_deg);
    cut(out.lon_deg, table.lon_deg);
    cut(out.lat_accel_ms2, table.lat_accel_ms2);
    cut(out.long_accel_ms2, table.long_accel_ms2);
    cut(out.is_on_track, table.is_on_track);
    cut(out.on_pit_road, table.on_pit_road);
    cut(out.track_surface, table.track_surface);
    cut(out.incident_count, table.incident_count);
    cut(out.lap_last_lap_time_s, table.lap_last_lap_time_s);
    return out;
}

}  // namespace qel
