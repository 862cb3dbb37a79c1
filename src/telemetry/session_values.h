// The values read from a recording's session-info text, and the small scalar
// readers both session readers share.
//
// The session-info text is read either by the YAML parser path
// (session_yaml.h) or, when that path refuses the text, by the line reader of
// fallback_session_reader.h. Both fill the same `SessionYaml` from the same
// sections and keys:
//
//   WeekendInfo:    TrackID, TrackName, TrackDisplayName, TrackConfigName,
//                   TrackLength, TrackLatitude, TrackLongitude, TrackNumTurns,
//                   SessionID, SubSessionID, EventType, Category
//   SessionInfo:    CurrentSessionNum, Sessions[] (SessionNum, SessionType,
//                   SessionName)
//   DriverInfo:     DriverCarIdx, DriverCarRedLine, DriverCarGearNumForward,
//                   DriverSetupName, and from the Drivers[] item whose CarIdx
//                   equals DriverCarIdx: UserName, CarScreenName, CarPath, CarID
//   SplitTimeInfo:  Sectors[] (SectorStartPct)
//
// and both read numbers through the same readers: a number with an optional
// unit ("3.70 km", "34.843571 m"), an integer that may be written as text or
// as a real ("166", "166.0"), and a length converted to metres. None of them
// fails: a text that does not read as a number gives no value, and the field
// that would take it stays absent. Nothing is guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/session_info.h"

namespace qel {

// Every field is absent when the text does not give it; the two lists are
// empty then.
struct SessionYaml {
    std::optional<std::int64_t> track_id;
    std::optional<std::string> track_name;
    std::optional<std::string> track_display_name;
    std::optional<std::string> track_config_name;
    std::optional<double> track_length_m;
    std::optional<double> track_latitude;
    std::optional<double> track_longitude;
    std::optional<std::int64_t> track_num_turns;
    std::optional<std::int64_t> session_id;
    std::optional<std::int64_t> sub_session_id;
    std::optional<std::string> event_type;
    std::optional<std::string> category;
    std::optional<std::int64_t> current_session_num;
    std::vector<SessionEntry> sessions;
    std::optional<std::int64_t> driver_car_idx;
    std::optional<double> driver_car_red_line;
    std::optional<std::int64_t> driver_car_gear_num_forward;
    std::optional<std::string> driver_setup_name;
    std::optional<std::string> user_name;
    std::optional<std::string> car_screen_name;
    std::optional<std::string> car_path;
    std::optional<std::int64_t> car_id;
    std::vector<double> sector_starts_pct;

    bool operator==(const SessionYaml&) const = default;
};

struct NumberWithUnit {
    double number = 0;
    std::string unit;

    bool operator==(const NumberWithUnit&) const = default;
};

// The leading number of a text and the unit after it. The text is trimmed of
// Unicode White_Space; the number is the longest leading run of 0-9 + - . e E
// and must read whole as a decimal number (optional sign, digits with an
// optional point, at least one digit, optional exponent), correctly rounded;
// a magnitude beyond the f64 range gives +-inf, one below it 0. The unit is
// the rest, trimmed (empty when nothing follows).
// "3.70 km" -> 3.7 "km"; "2.2mi" -> 2.2 "mi"; "1.2.3", "12e" and "km" -> none.
std::optional<NumberWithUnit> split_number_unit(std::string_view text);

// An integer written as text. A plain decimal integer (optional sign, digits)
// that fits in i64 is taken as it is; anything else goes through
// `split_number_unit`, truncated toward zero and saturated to the i64 range.
// "+7" -> 7; "12.9" -> 12; "-3.7" -> -3; "1e3" -> 1000; "7 laps" -> 7;
// twenty nines -> i64 max; "" and a word -> none.
std::optional<std::int64_t> parse_integer_text(std::string_view text);

// A length in metres: the number of `split_number_unit`, times 1000 for the
// unit "km" and 1609.344 for "mi" (ASCII letters compared without case);
// every other unit, the empty one included, is taken as metres.
std::optional<double> length_in_metres(std::string_view text);

// The number of `split_number_unit` with its unit dropped; none for an
// absent text.
std::optional<double> yaml_number(std::optional<std::string_view> text);

}  // namespace qel
