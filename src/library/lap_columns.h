// The twenty sample columns of a lap file: the columns of a SampleTable in
// its own order, each with the kind of value it holds in memory and the
// encodings a file may store it in.
//
//   #  column               kind     encodings     #  column               kind     encodings
//   0  session_time_s       Float    f64, f32     10  rpm                  Float    f64, f32
//   1  lap                  Int      i32          11  lat_deg              Float    f64, f32
//   2  session_num          Int      i32          12  lon_deg              Float    f64, f32
//   3  lap_dist_pct         Float    f64, f32     13  lat_accel_ms2        Float    f64, f32
//   4  lap_dist_m           Float    f64, f32     14  long_accel_ms2       Float    f64, f32
//   5  speed_ms             Float    f64, f32     15  is_on_track          Bool     bool
//   6  throttle             Float    f64, f32     16  on_pit_road          Bool     bool
//   7  brake                Float    f64, f32     17  track_surface        Surface  surface
//   8  steering_rad         Float    f64, f32     18  incident_count       Int      i32
//   9  gear                 Int      i32          19  lap_last_lap_time_s  Float    f64, f32
//
// Encodings (the byte before a column's values; bytes 5 to 255 are none):
//   0 F64 "f64"  8 bytes, binary64 as it is
//   1 F32 "f32"  4 bytes, binary32, widened exactly on reading
//   2 I32 "i32"  4 bytes, two's complement
//   3 Bool "bool" 1 byte, 1 or 0 written, any non-zero byte reads true
//   4 Surface "surface" 1 byte: the recording's own signed value,
//     in memory 0..5 -> 0xFF, 0x00, 0x01, 0x02, 0x03, 0x7F; a byte b reads
//     as min((b + 1) mod 256, 5).
//
// A Float column is stored as F32 exactly when every value keeps its 64-bit
// pattern through binary32 and back (0.5, -0.0, the infinities and the
// default quiet NaN do; 0.1 or a NaN with a payload does not), so reading
// gives back the very bits written. An empty Float column is F32 as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "model/sample_table.h"

namespace qel {

enum class ColumnKind : std::uint8_t { Float, Int, Bool, Surface };

enum class ColumnEncoding : std::uint8_t { F64 = 0, F32 = 1, I32 = 2, Bool = 3, Surface = 4 };

inline constexpr std::uint8_t k_column_encoding_count = 5;

// "f64", "f32", "i32", "bool", "surface".
std::string_view column_encoding_name(ColumnEncoding encoding);
// Bytes per value: 8, 4, 4, 1, 1.
std::size_t column_encoding_width(ColumnEncoding encoding);
bool encoding_allowed(ColumnKind kind, ColumnEncoding encoding);

struct LapColumn {
    std::string_view name;
    ColumnKind kind;
};

inline constexpr std::size_t k_lap_column_count = 20;
extern const std::array<LapColumn, k_lap_column_count> lap_columns;

// F32 when every value survives binary32 unchanged (bit for bit), else F64.
ColumnEncoding float_column_encoding(std::span<const double> values);

// The file byte of an in-memory track_surface value (values above 5 are
// "any other value") and the in-memory value of a file byte.
std::uint8_t surface_to_file(std::uint8_t surface);
std::uint8_t surface_from_file(std::uint8_t byte);

// The encodings the lap file writer chooses for these samples, in column
// order; every column taken as its first n values (n = the shortest).
std::array<std::pair<std::string_view, ColumnEncoding>, k_lap_column_count> column_encodings(
    const SampleTable& samples);

}  // namespace qel
