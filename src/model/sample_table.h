// SampleTable: the working form of a recording, one row per record, twenty
// fixed columns of the simulator's standard channels in this order (the same
// order and names as the columns of the lap files), plus the names of the
// optional channels the recording lacks.
//
// Absent float values are the canonical quiet NaN (bits 0x7FF8 << 48).
// track_surface: 0 not in world, 1 off track, 2 in pit stall, 3 approaching
// pits, 4 on track, 5 absent or any other value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// The canonical quiet NaN of the f64 columns.
double canonical_nan();

struct SampleTable {
    std::vector<double> session_time_s;
    std::vector<std::int32_t> lap;
    std::vector<std::int32_t> session_num;
    std::vector<double> lap_dist_pct;
    std::vector<double> lap_dist_m;
    std::vector<double> speed_ms;
    std::vector<double> throttle;
    std::vector<double> brake;
    std::vector<double> steering_rad;
    std::vector<std::int32_t> gear;
    std::vector<double> rpm;
    std::vector<double> lat_deg;
    std::vector<double> lon_deg;
    std::vector<double> lat_accel_ms2;
    std::vector<double> long_accel_ms2;
    std::vector<bool> is_on_track;
    std::vector<bool> on_pit_road;
    std::vector<std::uint8_t> track_surface;
    std::vector<std::int32_t> incident_count;
    std::vector<double> lap_last_lap_time_s;

    std::vector<std::string> missing_channels;
};

// Called with the storage of each column (but the bool ones) once it is
// allocated and before it is filled; the reader uses it to have the pages of
// a large table mapped in one call per column instead of one fault per page.
using ColumnStoragePrep = void (*)(void* data, std::size_t bytes);

// Every column n long, filled with its default (NaN, 0, false, 5).
SampleTable new_sample_table(std::uint64_t n, ColumnStoragePrep prepare = nullptr);

// The number of samples: the length of the shortest column.
std::uint64_t sample_table_len(const SampleTable& table);

// Cuts every column longer than n to n elements.
void truncate_sample_table(SampleTable& table, std::uint64_t n);

// Calls f(column_name, column_vector) for the twenty columns in order.
template <class Table, class F>
void for_each_column(Table& t, F&& f) {
    f("session_time_s", t.session_time_s);
    f("lap", t.lap);
    f("session_num", t.session_num);
    f("lap_dist_pct", t.lap_dist_pct);
    f("lap_dist_m", t.lap_dist_m);
    f("speed_ms", t.speed_ms);
    f("throttle", t.throttle);
    f("brake", t.brake);
    f("steering_rad", t.steering_rad);
    f("gear", t.gear);
    f("rpm", t.rpm);
    f("lat_deg", t.lat_deg);
    f("lon_deg", t.lon_deg);
    f("lat_accel_ms2", t.lat_accel_ms2);
    f("long_accel_ms2", t.long_accel_ms2);
    f("is_on_track", t.is_on_track);
    f("on_pit_road", t.on_pit_road);
    f("track_surface", t.track_surface);
    f("incident_count", t.incident_count);
    f("lap_last_lap_time_s", t.lap_last_lap_time_s);
}

}  // namespace qel
