// SessionInfo: the summary of one recording (track, car, driver, session),
// built once per recording from the session-info text, a few header values
// and the first SessionNum sample. Fields stand in the order of their JSON
// keys. A value the recording does not give is the empty text or 0; only
// track_num_turns and yaml_warning keep absent apart from present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct TrackInfo {
    std::int64_t id = 0;
    std::string name;
    std::string display_name;
    std::string config_name;
    double length_m = 0;
    double latitude_deg = 0;
    double longitude_deg = 0;
    std::vector<double> sector_starts_pct;

    bool operator==(const TrackInfo&) const = default;
};

struct CarInfo {
    std::string screen_name;
    std::string path;
    double redline_rpm = 0;
    std::int32_t forward_gears = 0;
    std::string setup_name;

    bool operator==(const CarInfo&) const = default;
};

// One session of the event as listed in the session-info text.
struct SessionEntry {
    std::int32_t num = 0;
    std::string session_type;
    std::string name;

    bool operator==(const SessionEntry&) const = default;
};

struct SessionInfo {
    TrackInfo track;
    CarInfo car;
    std::string driver_name;
    std::int64_t start_unix = 0;
    std::int32_t tick_rate = 0;
    double session_start_time_s = 0;
    double session_end_time_s = 0;
    std::int64_t session_id = 0;
    std::int64_t subsession_id = 0;
    std::int32_t session_num = 0;
    std::string event_type;
    std::string category;
    std::vector<SessionEntry> sessions;
    std::int64_t car_id = 0;
    std::optional<std::int64_t> track_num_turns;
    std::optional<std::string> yaml_warning;

    bool operator==(const SessionInfo&) const = default;
};

}  // namespace qel
