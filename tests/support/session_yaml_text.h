// A realistic session-info text for synthetic recordings.
//
// `canonical_session_yaml` writes the text in the layout the simulator uses:
// a "---" line, top-level section keys at the start of the line, their fields
// indented by one space, list items as "- " at one space with the fields of an
// item at three spaces, nested option blocks at two spaces, and a closing
// "..." line. Besides the keys the session reader reads it writes a selection
// of the other keys the simulator writes (camera groups, radio, setup), so the
// readers meet the surrounding noise of a real text.
//
// Values are written the way the simulator writes them: unquoted, with units
// ("3.60 km", "36.584400 m"), reals with fixed decimals. Texts are written
// exactly as given, without quoting, so a name holding "#", ": " or a leading
// "-" makes the text one that a strict YAML parser rejects, as the simulator's
// own texts sometimes are.
//
// The text is UTF-8 (the form the reader gives); a caller that stores it in
// an .ibt session-info area stores it as it is (the simulator's UTF-8 form)
// or converts it to Latin-1 when it holds characters above U+007F.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "telemetry/session_values.h"

namespace qel {

struct CanonicalSessionEntry {
    std::int32_t num = 0;
    std::string session_type = "Practice";
    std::string name = "PRACTICE";
};

struct CanonicalDriver {
    std::int64_t car_idx = 0;
    std::string user_name = "Jan Kowalski";
    std::int64_t car_id = 67;
    std::string car_screen_name = "Global Mazda MX-5 Cup";
    std::string car_path = "mx5 mx52016";
};

struct CanonicalSession {
    // WeekendInfo
    std::int64_t track_id = 47;
    std::string track_name = "lagunaseca";
    std::string track_display_name = "WeatherTech Raceway at Laguna Seca";
    std::string track_config_name = "Full Course";
    // Written as "<km> km" with at least two decimals and otherwise the
    // fewest digits that read back the same (3.6 -> "3.60 km"); the reader
    // gives km * 1000 metres.
    double track_length_km = 3.6;
    // Written with six decimals and the unit " m", as the simulator does.
    double track_latitude_deg = 36.5844;
    double track_longitude_deg = -121.7533;
    std::int64_t track_num_turns = 11;
    std::int64_t session_id = 0;
    std::int64_t sub_session_id = 0;
    std::string event_type = "Test";
    std::string category = "Road";

    // SessionInfo
    std::int64_t current_session_num = 0;
    std::vector<CanonicalSessionEntry> sessions = {{0, "Offline Testing", "TESTING"}};

    // DriverInfo: the drivers are written in this order; the user's car is
    // the one whose car_idx equals driver_car_idx.
    std::int64_t driver_car_idx = 0;
    double driver_car_red_line = 7500.0;  // written with three decimals
    std::int64_t driver_car_gear_num_forward = 6;
    std::string driver_setup_name = "baseline.sto";
    std::vector<CanonicalDriver> drivers = {
        CanonicalDriver{},
        CanonicalDriver{1, "Pace Car", 11, "safety pcporsche911cup", "safety pcporsche911cup"},
    };

    // SplitTimeInfo: one "Sectors" item per value, written with six decimals
    // (use values with at most six decimals to read back exactly).
    std::vector<double> sector_starts_pct = {0.0, 0.302491, 0.648719};
};

// The session-info text for `session`, ending with a line feed.
std::string canonical_session_yaml(const CanonicalSession& session = {});

// Readable test output of the values read from a session-info text. Include
// this header in every test that compares SessionYaml values: gtest's
// comparison templates are instantiated per file, and one instantiation
// without the printer would print raw bytes for all of them.
void PrintTo(const SessionYaml& yaml, std::ostream* out);

}  // namespace qel
