/*
 * Builds the session-info text used by the tests by appending one line at a time to a single
 * string. The helpers `line` and `item` set each line's indentation, and `fixed`, `km_text` and
 * `num` turn the fields of `CanonicalSession` into value text. Every other value is a constant.
 * The sections are written in a fixed order, each followed by a blank line, between the opening
 * "---" and the closing "...". `PrintTo` is the reverse direction for test output: it prints each
 * optional field of a parsed `SessionYaml` on its own line, and prints the two list fields inline.
 */
#include "support/session_yaml_text.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>

#include "model/number_text.h"

namespace qel {

namespace {

// Rounds to exactly `decimals` places through printf's "%.*f". For example, fixed(36.5844, 6)
// gives "36.584400" and fixed(7500.0, 3) gives "7500.000".
std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The fewest digits that read back the same, with at least two decimals.
std::string km_text(double km) {
    // Pads the shortest round-trip text to two decimals. For 3.6, shortest_text gives "3.6", the
    // point is at index 1, and one digit follows it, so a '0' is added to make "3.60". For 4, no
    // point is found, so ".00" is added to make "4.00". A text that already has two or more
    // decimals, such as "3.602", is left unchanged.
    std::string text = shortest_text(km);
    std::size_t point = text.find('.');
    if (point == std::string::npos) {
        text += ".00";
    } else if (text.size() - point - 1 < 2) {
        text += '0';
    }
    return text;
}

// With an empty `value` the line ends right after the colon ("Options:"), which opens a nested
// block or list whose lines follow at a deeper indent. Every section header below relies on this.
void line(std::string& out, int indent, std::string_view key, std::string_view value) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += key;
    out += ':';
    if (!value.empty()) {
        out += ' ';
        out += value;
    }
    out += '\n';
}

// List items always start at one space ("- " after it). This puts the key of each item at column
// three, so the item's other fields are written with `line(out, 3, ...)` to line up under it.
void item(std::string& out, std::string_view key, std::string_view value) {
    out += " - ";
    out += key;
    out += ": ";
    out += value;
    out += '\n';
}

// Gives integer fields their plain decimal text, with a leading '-' for negatives.
std::string num(std::int64_t v) { return std::to_string(v); }

}  // namespace

// Names and other texts from `s` are inserted byte for byte, with no quoting or escaping.
std::string canonical_session_yaml(const CanonicalSession& s) {
    std::string out = "---\n";

    out += "WeekendInfo:\n";
    line(out, 1, "TrackName", s.track_name);
    line(out, 1, "TrackID", num(s.track_id));
    // TrackLength and TrackLengthOfficial both come from the same field, so they always carry the
    // same text, e.g. "3.60 km".
    line(out, 1, "TrackLength", km_text(s.track_length_km) + " km");
    line(out, 1, "TrackLengthOfficial", km_text(s.track_length_km) + " km");
    line(out, 1, "TrackDisplayName", s.track_display_name);
    line(out, 1, "TrackDisplayShortName", s.track_display_name);
    line(out, 1, "TrackConfigName", s.track_config_name);
    // From here on, every WeekendInfo value that is not taken from `s` is a fixed literal, written
    // in the simulator's unit style.
    line(out, 1, "TrackCity", "Salinas");
    line(out, 1, "TrackCountry", "USA");
    line(out, 1, "TrackAltitude", "39.62 m");
    line(out, 1, "TrackLatitude", fixed(s.track_latitude_deg, 6) + " m");
    line(out, 1, "TrackLongitude", fixed(s.track_longitude_deg, 6) + " m");
    line(out, 1, "TrackNorthOffset", "1.6217 rad");
    line(out, 1, "TrackNumTurns", num(s.track_num_turns));
    line(out, 1, "TrackPitSpeedLimit", "72.42 kph");
    line(out, 1, "TrackType", "road course");
    line(out, 1, "TrackDirection", "neutral");
    line(out, 1, "TrackWeatherType", "Static");
    line(out, 1, "TrackSkies", "Partly Cloudy");
    line(out, 1, "TrackSurfaceTemp", "35.54 C");
    line(out, 1, "TrackAirTemp", "25.55 C");
    line(out, 1, "TrackAirPressure", "29.74 Hg");
    line(out, 1, "TrackWindVel", "0.89 m/s");
    line(out, 1, "TrackWindDir", "0.00 rad");
    line(out, 1, "TrackRelativeHumidity", "45 %");
    line(out, 1, "TrackFogLevel", "0 %");
    line(out, 1, "TrackCleanup", "1");
    line(out, 1, "TrackDynamicTrack", "1");
    line(out, 1, "TrackVersion", "2023.03.14.01");
    line(out, 1, "SeriesID", "0");
    line(out, 1, "SeasonID", "0");
    line(out, 1, "SessionID", num(s.session_id));
    line(out, 1, "SubSessionID", num(s.sub_session_id));
    line(out, 1, "LeagueID", "0");
    line(out, 1, "Official", "0");
    line(out, 1, "RaceWeek", "0");
    line(out, 1, "EventType", s.event_type);
    line(out, 1, "Category", s.category);
    line(out, 1, "SimMode", "full");
    line(out, 1, "TeamRacing", "0");
    line(out, 1, "MinDrivers", "0");
    line(out, 1, "MaxDrivers", "0");
    line(out, 1, "DCRuleSet", "None");
    line(out, 1, "QualifierMustStartRace", "0");
    line(out, 1, "NumCarClasses", "1");
    line(out, 1, "NumCarTypes", "1");
    line(out, 1, "HeatRacing", "0");
    line(out, 1, "BuildType", "Release");
    line(out, 1, "BuildTarget", "Members");
    line(out, 1, "BuildVersion", "2023.03.21.02");
    // WeekendOptions is written with an empty value, so it becomes a block; its fields are
    // indented by two spaces, one deeper than the section's fields.
    line(out, 1, "WeekendOptions", "");
    line(out, 2, "NumStarters", "0");
    line(out, 2, "StartingGrid", "single file");
    line(out, 2, "QualifyScoring", "best lap");
    line(out, 2, "CourseCautions", "off");
    line(out, 2, "StandingStart", "0");
    line(out, 2, "ShortParadeLap", "0");
    line(out, 2, "Restarts", "single file");
    line(out, 2, "WeatherType", "Constant");
    line(out, 2, "Skies", "Partly Cloudy");
    line(out, 2, "WindDirection", "N");
    line(out, 2, "WindSpeed", "3.22 km/h");
    line(out, 2, "WeatherTemp", "25.56 C");
    line(out, 2, "RelativeHumidity", "45 %");
    line(out, 2, "FogLevel", "0 %");
    line(out, 2, "TimeOfDay", "1:00 pm");
    line(out, 2, "Date", "2023-05-15");
    line(out, 2, "EarthRotationSpeedupFactor", "1");
    line(out, 2, "Unofficial", "1");
    line(out, 2, "CommercialMode", "consumer");
    line(out, 2, "NightMode", "variable");
    line(out, 2, "IsFixedSetup", "0");
    line(out, 2, "StrictLapsChecking", "default");
    line(out, 2, "HasOpenRegistration", "0");
    line(out, 2, "HardcoreLevel", "1");
    line(out, 2, "NumJokerLaps", "0");
    line(out, 2, "IncidentLimit", "unlimited");
    line(out, 2, "FastRepairsLimit", "unlimited");
    line(out, 2, "GreenWhiteCheckeredLimit", "0");
    line(out, 1, "TelemetryOptions", "");
    // The value is two quote characters rather than an empty string. An empty value would make
    // `line` write "TelemetryDiskFile:" as if it opened a block.
    line(out, 2, "TelemetryDiskFile", "\"\"");
    // A blank line separates each section from the next.
    out += '\n';

    out += "SessionInfo:\n";
    line(out, 1, "CurrentSessionNum", num(s.current_session_num));
    line(out, 1, "Sessions", "");
    // Writes one list item per entry, in vector order. With an empty `sessions` vector,
    // "Sessions:" is left with no items under it.
    for (const CanonicalSessionEntry& e : s.sessions) {
        item(out, "SessionNum", num(e.num));
        line(out, 3, "SessionLaps", "unlimited");
        line(out, 3, "SessionTime", "unlimited");
        line(out, 3, "SessionNumLapsToAvg", "0");
        line(out, 3, "SessionType", e.session_type);
        line(out, 3, "SessionTrackRubberState", "moderate usage");
        line(out, 3, "SessionName", e.name);
        line(out, 3, "SessionSubType", "");
        line(out, 3, "SessionSkipped", "0");
        line(out, 3, "SessionRunGroupsUsed", "0");
        line(out, 3, "SessionEnforceTireCompoundChange", "0");
        line(out, 3, "ResultsPositions", "");
        line(out, 3, "ResultsFastestLap", "");
        // This nested list item is written by hand because `item` only writes at one space. The
        // three spaces put its "- " under the item's fields, and its own fields go at five spaces.
        out += "   - CarIdx: 255\n";
        line(out, 5, "FastestLap", "0");
        line(out, 5, "FastestTime", "-1.0000");
        line(out, 3, "ResultsAverageLapTime", "-1.0000");
        line(out, 3, "ResultsNumCautionFlags", "0");
        line(out, 3, "ResultsNumCautionLaps", "0");
        line(out, 3, "ResultsNumLeadChanges", "0");
        line(out, 3, "ResultsLapsComplete", "-1");
        line(out, 3, "ResultsOfficial", "0");
    }
    out += '\n';

    out += "CameraInfo:\n";
    line(out, 1, "Groups", "");
    item(out, "GroupNum", "1");
    line(out, 3, "GroupName", "Nose");
    line(out, 3, "Cameras", "");
    out += "   - CameraNum: 1\n";
    line(out, 5, "CameraName", "CamNose");
    item(out, "GroupNum", "2");
    line(out, 3, "GroupName", "Gearbox");
    line(out, 3, "Cameras", "");
    out += "   - CameraNum: 1\n";
    line(out, 5, "CameraName", "CamGearbox");
    out += '\n';

    out += "RadioInfo:\n";
    line(out, 1, "SelectedRadioNum", "0");
    line(out, 1, "Radios", "");
    item(out, "RadioNum", "0");
    line(out, 3, "HopCount", "2");
    line(out, 3, "NumFrequencies", "1");
    line(out, 3, "TunedToFrequencyNum", "0");
    line(out, 3, "ScanningIsOn", "1");
    line(out, 3, "Frequencies", "");
    out += "   - FrequencyNum: 0\n";
    line(out, 5, "FrequencyName", "\"@ALLTEAMS\"");
    line(out, 5, "Priority", "12");
    line(out, 5, "CarIdx", "-1");
    line(out, 5, "EntryIdx", "-1");
    line(out, 5, "ClubID", "0");
    line(out, 5, "CanScan", "1");
    line(out, 5, "CanSquawk", "1");
    line(out, 5, "Muted", "0");
    line(out, 5, "IsMutable", "1");
    line(out, 5, "IsDeletable", "0");
    out += '\n';

    out += "DriverInfo:\n";
    // This is written as given and is not checked against the car_idx values in `drivers`.
    line(out, 1, "DriverCarIdx", num(s.driver_car_idx));
    line(out, 1, "DriverUserID", "123456");
    line(out, 1, "PaceCarIdx", "-1");
    line(out, 1, "DriverHeadPosX", "-0.180");
    line(out, 1, "DriverHeadPosY", "0.348");
    line(out, 1, "DriverHeadPosZ", "0.635");
    line(out, 1, "DriverCarIsElectric", "0");
    line(out, 1, "DriverCarIdleRPM", "900.000");
    // Three decimals are always written, e.g. 7500.0 becomes "7500.000".
    line(out, 1, "DriverCarRedLine", fixed(s.driver_car_red_line, 3));
    line(out, 1, "DriverCarEngCylinderCount", "4");
    line(out, 1, "DriverCarFuelKgPerLtr", "0.750");
    line(out, 1, "DriverCarFuelMaxLtr", "45.000");
    line(out, 1, "DriverCarMaxFuelPct", "1.000");
    line(out, 1, "DriverCarGearNumForward", num(s.driver_car_gear_num_forward));
    line(out, 1, "DriverCarGearNeutral", "1");
    line(out, 1, "DriverCarGearReverse", "1");
    line(out, 1, "DriverCarSLFirstRPM", "6000.000");
    line(out, 1, "DriverCarSLShiftRPM", "6800.000");
    line(out, 1, "DriverCarSLLastRPM", "7200.000");
    line(out, 1, "DriverCarSLBlinkRPM", "7500.000");
    line(out, 1, "DriverCarVersion", "2023.03.14.01");
    line(out, 1, "DriverPitTrkPct", "0.927553");
    line(out, 1, "DriverCarEstLapTime", "99.5146");
    line(out, 1, "DriverSetupName", s.driver_setup_name);
    line(out, 1, "DriverSetupIsModified", "0");
    line(out, 1, "DriverSetupLoadTypeName", "user");
    line(out, 1, "DriverSetupPassedTech", "1");
    line(out, 1, "DriverIncidentCount", "0");
    line(out, 1, "Drivers", "");
    // Each driver becomes one item. `user_name` fills both UserName and TeamName, and
    // `car_screen_name` fills both screen-name keys.
    for (const CanonicalDriver& d : s.drivers) {
        item(out, "CarIdx", num(d.car_idx));
        line(out, 3, "UserName", d.user_name);
        line(out, 3, "AbbrevName", "");
        line(out, 3, "Initials", "");
        line(out, 3, "UserID", "123456");
        line(out, 3, "TeamID", "0");
        // TeamName repeats the user name here, so a test sees the same text under both keys.
        line(out, 3, "TeamName", d.user_name);
        line(out, 3, "CarNumber", "\"64\"");
        line(out, 3, "CarNumberRaw", "64");
        line(out, 3, "CarPath", d.car_path);
        line(out, 3, "CarClassID", "74");
        line(out, 3, "CarID", num(d.car_id));
        line(out, 3, "CarIsPaceCar", "0");
        line(out, 3, "CarIsAI", "0");
        line(out, 3, "CarIsElectric", "0");
        line(out, 3, "CarScreenName", d.car_screen_name);
        line(out, 3, "CarScreenNameShort", d.car_screen_name);
        line(out, 3, "CarClassShortName", "");
        line(out, 3, "CarClassRelSpeed", "0");
        line(out, 3, "CarClassLicenseLevel", "0");
        line(out, 3, "CarClassMaxFuelPct", "1.000 %");
        line(out, 3, "CarClassWeightPenalty", "0.000 kg");
        line(out, 3, "CarClassPowerAdjust", "0.000 %");
        line(out, 3, "CarClassDryTireSetLimit", "0 %");
        line(out, 3, "CarClassColor", "0xffffff");
        line(out, 3, "CarClassEstLapTime", "99.5146");
        line(out, 3, "IRating", "1");
        line(out, 3, "LicLevel", "1");
        line(out, 3, "LicSubLevel", "1");
        line(out, 3, "LicString", "R 0.01");
        line(out, 3, "LicColor", "0xundefined");
        line(out, 3, "IsSpectator", "0");
        line(out, 3, "CarDesignStr", "0,ffffff,ffffff,ffffff");
        line(out, 3, "HelmetDesignStr", "0,ffffff,ffffff,ffffff");
        line(out, 3, "SuitDesignStr", "0,ffffff,ffffff,ffffff");
        line(out, 3, "BodyType", "0");
        line(out, 3, "FaceType", "0");
        line(out, 3, "HelmetType", "0");
        line(out, 3, "CarNumberDesignStr", "0,0,ffffff,777777,000000");
        line(out, 3, "CarSponsor_1", "0");
        line(out, 3, "CarSponsor_2", "0");
        line(out, 3, "CurDriverIncidentCount", "0");
        line(out, 3, "TeamIncidentCount", "0");
    }
    out += '\n';

    out += "SplitTimeInfo:\n";
    line(out, 1, "Sectors", "");
    // SectorNum is the vector index, so the numbering always runs from 0 upward whatever the start
    // values are. An empty vector leaves "Sectors:" with no items.
    for (std::size_t i = 0; i < s.sector_starts_pct.size(); ++i) {
        item(out, "SectorNum", std::to_string(i));
        // Six decimals round any value with more digits, so only values with at most six decimals
        // read back unchanged.
        line(out, 3, "SectorStartPct", fixed(s.sector_starts_pct[i], 6));
    }
    out += '\n';

    out += "CarSetup:\n";
    line(out, 1, "UpdateCount", "1");
    line(out, 1, "TiresAero", "");
    line(out, 2, "LeftFront", "");
    line(out, 3, "StartingPressure", "152 kPa");
    line(out, 3, "LastHotPressure", "152 kPa");
    line(out, 3, "LastTempsOMI", "33C, 33C, 33C");
    line(out, 3, "TreadRemaining", "100%, 100%, 100%");
    line(out, 1, "Chassis", "");
    line(out, 2, "Front", "");
    line(out, 3, "ToeIn", "-0.0 mm");
    line(out, 3, "CrossWeight", "50.0%");
    line(out, 3, "AntiRollBar", "3");
    out += '\n';

    // The closing "..." line ends the text with a line feed, as the header promises.
    out += "...\n";
    return out;
}

namespace {

// Each field goes on a new line indented by two spaces. `if constexpr` picks the formatting from T
// at compile time: strings in double quotes, doubles through shortest_text, and any other type
// through operator<<. An empty optional prints "absent" whatever its type.
template <class T>
void print_field(std::ostream& out, const char* name, const std::optional<T>& v) {
    out << "\n  " << name << ": ";
    if (!v) {
        out << "absent";
    } else if constexpr (std::is_same_v<T, std::string>) {
        out << '"' << *v << '"';
    } else if constexpr (std::is_same_v<T, double>) {
        out << shortest_text(*v);
    } else {
        out << *v;
    }
}

}  // namespace

// Output looks like "SessionYaml {\n  track_id: 47 ... \n}", with fields in declaration order
// rather than in the order they appear in the text.
void PrintTo(const SessionYaml& y, std::ostream* out) {
    std::ostream& o = *out;
    o << "SessionYaml {";
    print_field(o, "track_id", y.track_id);
    print_field(o, "track_name", y.track_name);
    print_field(o, "track_display_name", y.track_display_name);
    print_field(o, "track_config_name", y.track_config_name);
    print_field(o, "track_length_m", y.track_length_m);
    print_field(o, "track_latitude", y.track_latitude);
    print_field(o, "track_longitude", y.track_longitude);
    print_field(o, "track_num_turns", y.track_num_turns);
    print_field(o, "session_id", y.session_id);
    print_field(o, "sub_session_id", y.sub_session_id);
    print_field(o, "event_type", y.event_type);
    print_field(o, "category", y.category);
    print_field(o, "current_session_num", y.current_session_num);
    // The session entries are plain values rather than optionals, so they are printed inline as
    // {num, "type", "name"} instead of through print_field.
    o << "\n  sessions: [";
    for (const SessionEntry& e : y.sessions) {
        o << " {" << e.num << ", \"" << e.session_type << "\", \"" << e.name << "\"}";
    }
    o << " ]";
    print_field(o, "driver_car_idx", y.driver_car_idx);
    print_field(o, "driver_car_red_line", y.driver_car_red_line);
    print_field(o, "driver_car_gear_num_forward", y.driver_car_gear_num_forward);
    print_field(o, "driver_setup_name", y.driver_setup_name);
    print_field(o, "user_name", y.user_name);
    print_field(o, "car_screen_name", y.car_screen_name);
    print_field(o, "car_path", y.car_path);
    print_field(o, "car_id", y.car_id);
    o << "\n  sector_starts_pct: [";
    // Sector starts are printed space-separated inside brackets. An empty vector prints "[ ]".
    for (double v : y.sector_starts_pct) o << ' ' << shortest_text(v);
    o << " ]\n}";
}

}  // namespace qel
