// LapRecord: one detected lap of a sample table. Fields stand in the order
// of their JSON keys, which the lap files and the library index use.
#pragma once

#include <cstdint>
#include <optional>

namespace qel {

enum class LapKind : std::uint8_t { Full = 0, OutLap = 1, Incomplete = 2 };

// "Full", "OutLap", "Incomplete": the debug and JSON form.
const char* lap_kind_name(LapKind kind);

struct LapFlags {
    std::uint32_t off_track = 0;  // entries onto the off-track surface
    std::uint32_t incidents = 0;  // sum of rises of the incident counter, saturated

    bool operator==(const LapFlags&) const = default;
};

struct LapRecord {
    std::int32_t number = 0;
    std::uint32_t occurrence = 1;
    LapKind kind = LapKind::Incomplete;
    std::uint64_t first_sample = 0;  // inclusive
    std::uint64_t last_sample = 0;   // inclusive
    double start_time_s = 0;
    double end_time_s = 0;
    std::optional<double> interpolated_time_s;  // Full laps only: end - start
    std::optional<double> last_lap_time_s;      // the simulator's official time
    LapFlags flags;

    bool operator==(const LapRecord&) const = default;
};

}  // namespace qel
