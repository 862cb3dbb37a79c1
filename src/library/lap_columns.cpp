/*
 * Describes the twenty lap-file columns and chooses how each is encoded. The choices cover which
 * encodings each kind of value allows, how wide each encoding is, when a Float column can shrink
 * to binary32, and how track_surface values map to file bytes. column_encodings walks a
 * SampleTable with for_each_column and pairs each column, by position, with its entry in
 * lap_columns. The lap file writer and reader likewise index lap_columns by visiting order, so
 * this table must list columns in the order for_each_column visits them.
 */
#include "library/lap_columns.h"

#include <bit>
#include <type_traits>

namespace qel {

const std::array<LapColumn, k_lap_column_count> lap_columns{{
    {"session_time_s", ColumnKind::Float},
    {"lap", ColumnKind::Int},
    {"session_num", ColumnKind::Int},
    {"lap_dist_pct", ColumnKind::Float},
    {"lap_dist_m", ColumnKind::Float},
    {"speed_ms", ColumnKind::Float},
    {"throttle", ColumnKind::Float},
    {"brake", ColumnKind::Float},
    {"steering_rad", ColumnKind::Float},
    {"gear", ColumnKind::Int},
    {"rpm", ColumnKind::Float},
    {"lat_deg", ColumnKind::Float},
    {"lon_deg", ColumnKind::Float},
    {"lat_accel_ms2", ColumnKind::Float},
    {"long_accel_ms2", ColumnKind::Float},
    {"is_on_track", ColumnKind::Bool},
    {"on_pit_road", ColumnKind::Bool},
    {"track_surface", ColumnKind::Surface},
    {"incident_count", ColumnKind::Int},
    {"lap_last_lap_time_s", ColumnKind::Float},
}};

std::string_view column_encoding_name(ColumnEncoding encoding) {
    switch (encoding) {
        case ColumnEncoding::F64: return "f64";
        case ColumnEncoding::F32: return "f32";
        case ColumnEncoding::I32: return "i32";
        case ColumnEncoding::Bool: return "bool";
        case ColumnEncoding::Surface: return "surface";
    }
    // Reachable only for a value outside the enumerators, such as an unchecked cast from a file
    // byte.
    return "?";
}

std::size_t column_encoding_width(ColumnEncoding encoding) {
    switch (encoding) {
        case ColumnEncoding::F64: return 8;
        case ColumnEncoding::F32:
        case ColumnEncoding::I32: return 4;
        case ColumnEncoding::Bool:
        case ColumnEncoding::Surface: return 1;
    }
    // A width of 0 marks a value outside the enumerators.
    return 0;
}

bool encoding_allowed(ColumnKind kind, ColumnEncoding encoding) {
    switch (kind) {
        case ColumnKind::Float:
            return encoding == ColumnEncoding::F64 || encoding == ColumnEncoding::F32;
        case ColumnKind::Int: return encoding == ColumnEncoding::I32;
        case ColumnKind::Bool: return encoding == ColumnEncoding::Bool;
        case ColumnKind::Surface: return encoding == ColumnEncoding::Surface;
    }
    return false;
}

ColumnEncoding float_column_encoding(std::span<const double> values) {
    // Blocks without an early exit inside, so the loop can run in vector
    // registers; one look at the result per block.
    constexpr std::size_t k_block = 512;
    const double* v = values.data();
    const std::size_t n = values.size();
    for (std::size_t start = 0; start < n; start += k_block) {
        // The last block may be short: with n = 1000 the blocks are [0, 512) and [512, 1000).
        const std::size_t stop = n - start < k_block ? n : start + k_block;
        std::uint64_t differ = 0;
        for (std::size_t i = start; i < stop; ++i) {
            const double back = static_cast<double>(static_cast<float>(v[i]));
            // Comparing bit patterns rather than values makes -0.0 versus 0.0 and NaN payloads
            // count as changes; 0.1 rounds in binary32 and sets bits here, forcing F64.
            differ |= std::bit_cast<std::uint64_t>(v[i]) ^ std::bit_cast<std::uint64_t>(back);
        }
        if (differ != 0) return ColumnEncoding::F64;
    }
    return ColumnEncoding::F32;
}

std::uint8_t surface_to_file(std::uint8_t surface) {
    // Subtraction wraps: surface 0 becomes 0xFF, 1 to 4 become 0 to 3, and anything from 5 up
    // becomes 0x7F.
    return surface < 5 ? static_cast<std::uint8_t>(surface - 1) : std::uint8_t{0x7F};
}

std::uint8_t surface_from_file(std::uint8_t byte) {
    // Adding one undoes the shift: 0xFF reads as 0, 0x02 as 3, and 0x7F as 0x80, which clamps to
    // 5.
    const std::uint8_t v = static_cast<std::uint8_t>(byte + 1);
    return v < 5 ? v : std::uint8_t{5};
}

std::array<std::pair<std::string_view, ColumnEncoding>, k_lap_column_count> column_encodings(
    const SampleTable& samples) {
    std::array<std::pair<std::string_view, ColumnEncoding>, k_lap_column_count> out{};
    // Every column is read only up to this shared length, so longer columns contribute just their
    // first n values.
    const std::uint64_t n = sample_table_len(samples);
    std::size_t i = 0;
    for_each_column(samples, [&](const char*, const auto& column) {
        using Elem = typename std::decay_t<decltype(column)>::value_type;
        // Surface remains for the one element type not matched below.
        ColumnEncoding e = ColumnEncoding::Surface;
        if constexpr (std::is_same_v<Elem, double>)
            e = float_column_encoding(std::span<const double>(column.data(), n));
        else if constexpr (std::is_same_v<Elem, std::int32_t>)
            e = ColumnEncoding::I32;
        else if constexpr (std::is_same_v<Elem, bool>)
            e = ColumnEncoding::Bool;
        out[i] = {lap_columns[i].name, e};
        ++i;
    });
    return out;
}

}  // namespace qel
