/*
 * Reads chosen fields from a YAML-like session text line by line, without a full YAML parser.
 * `read_yaml_fallback` splits the text at each "\n" or "\r", and `read_key_line` splits each line
 * into indentation, list marker, key and value. `FallbackReader` routes each line by the current
 * top-level section. Fields are matched by exact indentation: 1 for section keys and list items, 3
 * for keys inside an item. Sessions and drivers are gathered as pending records; `finish` turns
 * them into the `SessionYaml` once every line is read.
 */
#include "telemetry/fallback_session_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/text.h"

namespace qel {

namespace {

// The sections whose lines are read; every other section is skipped whole.
enum class Section { None, WeekendInfo, SessionInfo, DriverInfo, SplitTimeInfo };

// Unknown top-level keys give None, which skips every line up to the next top-level key.
Section section_of(std::string_view key) {
    if (key == "WeekendInfo") return Section::WeekendInfo;
    if (key == "SessionInfo") return Section::SessionInfo;
    if (key == "DriverInfo") return Section::DriverInfo;
    if (key == "SplitTimeInfo") return Section::SplitTimeInfo;
    return Section::None;
}

// A session's fields arrive over several lines, so they are collected here and validated only in
// `finish`.
struct PendingSession {
    std::optional<std::int64_t> session_num;
    std::optional<std::string> session_type;
    std::optional<std::string> session_name;
};

// Drivers are kept until `finish`, so the match against DriverCarIdx works whichever order the two
// appear in.
struct PendingDriver {
    std::optional<std::int64_t> car_idx;
    std::optional<std::int64_t> car_id;
    std::optional<std::string> user_name;
    std::optional<std::string> car_screen_name;
    std::optional<std::string> car_path;
};

// One key line: its indentation, whether it is a list item, its key and its
// value (absent for an empty value or "~"). Views into the text.
struct KeyLine {
    // Counts spaces only; a leading tab is not indentation and becomes part of the key.
    std::size_t indent = 0;
    bool item = false;
    std::string_view key;
    std::optional<std::string_view> value;
};

// Splits one line; none for a blank line or one without a colon.
std::optional<KeyLine> read_key_line(std::string_view line) {
    line = trim_white_space_end(line);
    // A line of only white space is blank.
    if (trim_white_space(line).empty()) return std::nullopt;
    KeyLine out;
    while (out.indent < line.size() && line[out.indent] == ' ') ++out.indent;
    std::string_view rest = line.substr(out.indent);
    // The dash is not counted in the indentation: " - CarIdx: 0" has indent 1 and is an item, and
    // the item's further keys sit at indent 3.
    if (rest.size() >= 2 && rest[0] == '-' && rest[1] == ' ') {
        out.item = true;
        rest.remove_prefix(2);
    }
    // Split at the first colon, so "a: b: c" has key "a" and value "b: c".
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    out.key = trim_white_space(rest.substr(0, colon));
    std::string_view value = trim_white_space(rest.substr(colon + 1));
    // One quote is removed at each end. An unclosed quote only loses its opening character, and
    // escapes inside are left as written.
    if (!value.empty() && (value.front() == '\'' || value.front() == '"')) {
        const char quote = value.front();
        const bool closed = value.size() > 1 && value.back() == quote;
        value.remove_prefix(1);
        if (closed) value.remove_suffix(1);
    }
    // An empty or "~" value gives an absent value, which sets the field to none.
    if (!value.empty() && value != "~") out.value = value;
    return out;
}

std::optional<std::string> text_of(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::optional<std::int64_t> integer_of(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    return parse_integer_text(*value);
}

std::optional<double> length_of(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    return length_in_metres(*value);
}

// Checked before a session number is narrowed to 32 bits.
bool in_i32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

class FallbackReader {
public:
    void line(const KeyLine& l) {
        // Any top-level key starts a new section and closes every list.
        if (l.indent == 0 && !l.item) {
            section_ = section_of(l.key);
            in_sessions_ = in_drivers_ = in_sectors_ = false;
            return;
        }
        switch (section_) {
            case Section::WeekendInfo: weekend_line(l); break;
            case Section::SessionInfo: session_line(l); break;
            case Section::DriverInfo: driver_line(l); break;
            case Section::SplitTimeInfo: sector_line(l); break;
            case Section::None: break;
        }
    }

    // Rvalue-qualified because it moves the result out; the reader is used once.
    SessionYaml finish() && {
        for (PendingSession& p : sessions_) {
            // Sessions without a number, or with one outside 32 bits, are dropped; a missing type
            // or name becomes "".
            if (!p.session_num || !in_i32(*p.session_num)) continue;
            yaml_.sessions.push_back(SessionEntry{static_cast<std::int32_t>(*p.session_num),
                                                  std::move(p.session_type).value_or(""),
                                                  std::move(p.session_name).value_or("")});
        }
        if (yaml_.driver_car_idx) {
            for (PendingDriver& d : drivers_) {
                // The first driver with a matching CarIdx wins. Without a match the driver fields
                // stay unset.
                if (d.car_idx && *d.car_idx == *yaml_.driver_car_idx) {
                    yaml_.user_name = std::move(d.user_name);
                    yaml_.car_screen_name = std::move(d.car_screen_name);
                    yaml_.car_path = std::move(d.car_path);
                    yaml_.car_id = d.car_id;
                    break;
                }
            }
        }
        return std::move(yaml_);
    }

private:
    void weekend_line(const KeyLine& l) {
        // Only the section's own keys at indent 1 are read; a repeated key overwrites the earlier
        // value.
        if (l.indent != 1 || l.item) return;
        const std::string_view k = l.key;
        SessionYaml& y = yaml_;
        if (k == "TrackID")
            y.track_id = integer_of(l.value);
        else if (k == "TrackName")
            y.track_name = text_of(l.value);
        else if (k == "TrackDisplayName")
            y.track_display_name = text_of(l.value);
        else if (k == "TrackConfigName")
            y.track_config_name = text_of(l.value);
        else if (k == "TrackLength")
            y.track_length_m = length_of(l.value);
        else if (k == "TrackLatitude")
            y.track_latitude = yaml_number(l.value);
        else if (k == "TrackLongitude")
            y.track_longitude = yaml_number(l.value);
        else if (k == "TrackNumTurns")
            y.track_num_turns = integer_of(l.value);
        else if (k == "SessionID")
            y.session_id = integer_of(l.value);
        else if (k == "SubSessionID")
            y.sub_session_id = integer_of(l.value);
        else if (k == "EventType")
            y.event_type = text_of(l.value);
        else if (k == "Category")
            y.category = text_of(l.value);
    }

    void session_line(const KeyLine& l) {
        if (l.indent == 1 && !l.item) {
            // Any other indent-1 key, CurrentSessionNum included, closes the Sessions list.
            in_sessions_ = l.key == "Sessions";
            if (l.key == "CurrentSessionNum") yaml_.current_session_num = integer_of(l.value);
        } else if (l.indent == 1 && l.item) {
            if (!in_sessions_) return;
            // Each item line starts a new session, whatever its key.
            PendingSession& p = sessions_.emplace_back();
            if (l.key == "SessionNum") p.session_num = integer_of(l.value);
        } else if (l.indent == 3 && !l.item && in_sessions_ && !sessions_.empty()) {
            PendingSession& p = sessions_.back();
            if (l.key == "SessionNum")
                p.session_num = integer_of(l.value);
            else if (l.key == "SessionType")
                p.session_type = text_of(l.value);
            else if (l.key == "SessionName")
                p.session_name = text_of(l.value);
        }
    }

    void driver_line(const KeyLine& l) {
        if (l.indent == 1 && !l.item) {
            // Reset first, so every other indent-1 key closes the Drivers list.
            in_drivers_ = false;
            const std::string_view k = l.key;
            if (k == "Drivers")
                in_drivers_ = true;
            else if (k == "DriverCarIdx")
                yaml_.driver_car_idx = integer_of(l.value);
            else if (k == "DriverCarRedLine")
                yaml_.driver_car_red_line = yaml_number(l.value);
            else if (k == "DriverCarGearNumForward")
                yaml_.driver_car_gear_num_forward = integer_of(l.value);
            else if (k == "DriverSetupName")
                yaml_.driver_setup_name = text_of(l.value);
        } else if (l.indent == 1 && l.item) {
            if (!in_drivers_) return;
            PendingDriver& d = drivers_.emplace_back();
            if (l.key == "CarIdx") d.car_idx = integer_of(l.value);
        } else if (l.indent == 3 && !l.item && in_drivers_ && !drivers_.empty()) {
            PendingDriver& d = drivers_.back();
            const std::string_view k = l.key;
            if (k == "CarIdx")
                d.car_idx = integer_of(l.value);
            else if (k == "CarID")
                d.car_id = integer_of(l.value);
            else if (k == "UserName")
                d.user_name = text_of(l.value);
            else if (k == "CarScreenName")
                d.car_screen_name = text_of(l.value);
            else if (k == "CarPath")
                d.car_path = text_of(l.value);
        }
    }

    void sector_line(const KeyLine& l) {
        if (l.indent == 1 && !l.item) {
            in_sectors_ = l.key == "Sectors";
            return;
        }
        // Inside Sectors, a SectorStartPct at any indentation counts. Only the number is kept, and
        // a value that does not parse is skipped.
        if (!in_sectors_ || l.key != "SectorStartPct" || !l.value) return;
        if (std::optional<NumberWithUnit> n = split_number_unit(*l.value)) {
            yaml_.sector_starts_pct.push_back(n->number);
        }
    }

    SessionYaml yaml_;
    Section section_ = Section::None;
    // List flags: set by the list's indent-1 key, cleared by any other indent-1 key or a new
    // section.
    bool in_sessions_ = false;
    bool in_drivers_ = false;
    bool in_sectors_ = false;
    std::vector<PendingSession> sessions_;
    std::vector<PendingDriver> drivers_;
};

}  // namespace

SessionYaml read_yaml_fallback(std::string_view text) {
    FallbackReader reader;
    std::size_t begin = 0;
    // `<=` reads a last line with no line break. An empty text yields one empty line, which
    // `read_key_line` rejects. A "\r\n" pair also yields an empty line between its two characters.
    while (begin <= text.size()) {
        std::size_t end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        if (std::optional<KeyLine> l = read_key_line(text.substr(begin, end - begin))) {
            reader.line(*l);
        }
        // After the final line this goes past the size, which ends the loop.
        begin = end + 1;
    }
    return std::move(reader).finish();
}

}  // namespace qel
