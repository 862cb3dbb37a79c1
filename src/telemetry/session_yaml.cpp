/*
 * Decides how a session-info text is read, and reads it with the YAML parser when that is allowed.
 * parse_session_yaml first turns line breaks into line feeds, then runs check_yaml_limits, one
 * scan over the lines that measures indentation, stacked block markers, flow bracket depth and
 * anchors; a broken limit sends the text to read_yaml_fallback together with a warning. Otherwise
 * parse_yaml_document loads the text, requires a mapping at the root and reads each wanted key
 * through the shared converters yaml_integer, yaml_scalar_text, number_of and length_of. A parser
 * error also ends in the fallback reader with a warning. Every message is built in English and
 * Polish side by side.
 */
#include "telemetry/session_yaml.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "model/text.h"
#include "telemetry/fallback_session_reader.h"
#include "telemetry/ibt_file.h"
#include "telemetry/yaml_value.h"

namespace qel {

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

// Each message helper gives the English text first and the Polish second, the order the warning
// templates read back as en and pl.
Bilingual size_message(std::uint64_t size) {
    return {"the YAML has " + num(size) + " B, the limit is " + num(k_yaml_max_bytes) + " B",
            "YAML ma " + num(size) + " B, limit to " + num(k_yaml_max_bytes) + " B"};
}

Bilingual indent_message(std::uint64_t indent, std::uint64_t line) {
    return {"an indent of " + num(indent) + " spaces in line " + num(line) + " exceeds " +
                num(k_yaml_max_indent),
            "wcięcie " + num(indent) + " spacji w linii " + num(line) + " przekracza " +
                num(k_yaml_max_indent)};
}

Bilingual markers_message(std::uint64_t count, std::uint64_t line) {
    return {num(count) + " nested lists or keys (- ? :) in line " + num(line) + " exceed " +
                num(k_yaml_max_markers),
            num(count) + " zagnieżdżonych list lub kluczy (- ? :) w linii " + num(line) +
                " przekracza " + num(k_yaml_max_markers)};
}

Bilingual flow_message(std::uint64_t line) {
    return {
        "the nesting of [ / { in line " + num(line) + " exceeds " + num(k_yaml_max_flow_depth),
        "zagnieżdżenie [ / { w linii " + num(line) + " przekracza " + num(k_yaml_max_flow_depth)};
}

Bilingual anchor_message(std::uint64_t line) {
    return {"a YAML anchor (&) in line " + num(line), "kotwica YAML (&) w linii " + num(line)};
}

// Only space and tab count as indentation and as the blank that must follow a marker.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_marker(char c) { return c == '-' || c == '?' || c == ':'; }

// White_Space in ASCII: U+0009..U+000D and U+0020.
bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Whether the character that ends at `end` (> 0) is White_Space. A code point
// takes at most four bytes, so only those are looked at.
bool white_space_before(std::string_view line, std::size_t end) {
    // An ASCII byte decides on its own; otherwise up to four bytes ending at `end` are trimmed
    // from the right, and any shortening means the last character was White_Space.
    const unsigned char c = static_cast<unsigned char>(line[end - 1]);
    if (c < 0x80) return is_ascii_white_space(c);
    const std::size_t from = end >= 4 ? end - 4 : 0;
    const std::string_view tail = line.substr(from, end - from);
    return trim_white_space_end(tail).size() != tail.size();
}

// Whether the character that starts at `pos` (< size) is White_Space.
bool white_space_at(std::string_view line, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(line[pos]);
    if (c < 0x80) return is_ascii_white_space(c);
    // substr stops at the line's end, so fewer than four bytes are taken near the end.
    const std::string_view head = line.substr(pos, 4);
    // Trimming moves the start only past a leading White_Space character.
    return trim_white_space(head).data() != head.data();
}

// Stacked block markers right after the indentation.
std::uint64_t count_markers(std::string_view line, std::size_t pos) {
    // Counts only markers followed by blanks, e.g. "- - ? x" gives 3, and "- -" gives 2 because a
    // marker that ends the line also counts; "-x" or "::" stop the count.
    std::uint64_t count = 0;
    const std::size_t n = line.size();
    while (pos < n && is_marker(line[pos])) {
        if (pos + 1 == n) return count + 1;
        if (!is_blank(line[pos + 1])) break;
        ++count;
        pos += 1;
        while (pos < n && is_blank(line[pos])) ++pos;
    }
    return count;
}

// Integers convert directly; a Real or String goes through its text, so a trailing unit is
// dropped.
std::optional<double> number_of(const YamlValue& v) {
    switch (v.kind()) {
        case YamlKind::Integer: return static_cast<double>(v.integer_value());
        case YamlKind::Real:
        case YamlKind::String: return yaml_number(v.text());
        default: return std::nullopt;
    }
}

// Goes through yaml_scalar_text, so an Integer 5000 becomes "5000" and then 5000 metres; a Boolean
// gives "true", which reads as no number.
std::optional<double> length_of(const YamlValue& v) {
    const std::optional<std::string> text = yaml_scalar_text(v);
    if (!text) return std::nullopt;
    return length_in_metres(*text);
}

bool in_i32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

std::string parser_error_text(const YamlLoadError& e) {
    if (!e.has_position) return e.description;
    return e.description + " at byte " + std::to_string(e.offset) + " line " +
           std::to_string(e.line + 1) + " column " + std::to_string(e.column + 1);
}

}  // namespace

std::optional<Bilingual> check_yaml_limits(std::string_view text) {
    // The size is checked first, so an oversized text is never scanned.
    if (text.size() > k_yaml_max_bytes) return size_message(text.size());

    std::uint64_t depth = 0;  // flow nesting, carried over the whole text
    std::uint64_t line_no = 0;
    std::size_t begin = 0;
    // `<=` gives the empty text, and a text ending in a line break, one last empty line; after it
    // begin passes size and the loop stops.
    while (begin <= text.size()) {
        ++line_no;
        std::size_t end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const std::string_view line = text.substr(begin, end - begin);
        // Each \r and each \n ends a line, so an unnormalized CRLF would count as two lines.
        begin = end + 1;

        std::size_t indent = 0;
        while (indent < line.size() && is_blank(line[indent])) ++indent;
        // A line of blanks only counts its whole length as indent.
        if (indent > k_yaml_max_indent) return indent_message(indent, line_no);

        // A line of blanks only has no markers to count.
        if (indent < line.size()) {
            const std::uint64_t markers = count_markers(line, indent);
            if (markers > k_yaml_max_markers) return markers_message(markers, line_no);
        }

        // Brackets are counted anywhere, inside quotes or comments too, and the depth carries
        // across lines; a closer without an opener never takes it below zero.
        for (std::size_t i = 0; i < line.size(); ++i) {
            switch (line[i]) {
                case '[':
                case '{':
                    if (++depth > k_yaml_max_flow_depth) return flow_message(line_no);
                    break;
                case ']':
                case '}':
                    if (depth > 0) --depth;
                    break;
                case '&': {
                    // An & counts as an anchor only at a token start (line start, after , [ { or
                    // White_Space) and only when a non-White_Space character follows, so "a & b"
                    // and "R&D" pass while "&x" is refused.
                    const bool token_start = i == 0 || line[i - 1] == ',' || line[i - 1] == '[' ||
                                             line[i - 1] == '{' || white_space_before(line, i);
                    if (token_start && i + 1 < line.size() && !white_space_at(line, i + 1)) {
                        return anchor_message(line_no);
                    }
                    break;
                }
                default: break;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> yaml_integer(const YamlValue& value) {
    switch (value.kind()) {
        case YamlKind::Integer: return value.integer_value();
        case YamlKind::Real:
        case YamlKind::String: return parse_integer_text(value.text());
        default: return std::nullopt;
    }
}

std::optional<std::string> yaml_scalar_text(const YamlValue& value) {
    switch (value.kind()) {
        case YamlKind::Integer: return std::to_string(value.integer_value());
        case YamlKind::Boolean: return std::string(value.boolean_value() ? "true" : "false");
        case YamlKind::Real:
        case YamlKind::String: return value.text();
        default: return std::nullopt;
    }
}

// Returns at the first item with a usable SessionNum; a missing type or name becomes empty text
// and does not skip the item.
std::optional<SessionEntry> next_session_entry(YamlItems& items) {
    while (std::optional<YamlValue> item = items.next()) {
        const std::optional<std::int64_t> num = yaml_integer(item->get("SessionNum"));
        // An out-of-range number skips the item rather than being truncated to fit the i32 field.
        if (!num || !in_i32(*num)) continue;
        return SessionEntry{static_cast<std::int32_t>(*num),
                            yaml_scalar_text(item->get("SessionType")).value_or(""),
                            yaml_scalar_text(item->get("SessionName")).value_or("")};
    }
    return std::nullopt;
}

Result<SessionYaml, Bilingual> parse_yaml_document(std::string_view text) {
    auto document = load_yaml_document(text);
    if (!document) {
        // The parser's reason has no translation, so both languages carry the same text.
        const std::string reason = parser_error_text(document.error());
        return Err{Bilingual{reason, reason}};
    }
    // A load that succeeds but yields no document is refused apart from a parse error.
    if (!*document) return Err{Bilingual{"empty document", "pusty dokument"}};
    const YamlValue root = (*document)->root();
    if (root.kind() != YamlKind::Mapping) {
        return Err{Bilingual{"the document is not a map", "dokument nie jest mapą"}};
    }

    SessionYaml y;
    const YamlValue weekend = root.get("WeekendInfo");
    y.track_id = yaml_integer(weekend.get("TrackID"));
    y.track_name = yaml_scalar_text(weekend.get("TrackName"));
    y.track_display_name = yaml_scalar_text(weekend.get("TrackDisplayName"));
    y.track_config_name = yaml_scalar_text(weekend.get("TrackConfigName"));
    y.track_length_m = length_of(weekend.get("TrackLength"));
    y.track_latitude = number_of(weekend.get("TrackLatitude"));
    y.track_longitude = number_of(weekend.get("TrackLongitude"));
    y.track_num_turns = yaml_integer(weekend.get("TrackNumTurns"));
    y.session_id = yaml_integer(weekend.get("SessionID"));
    y.sub_session_id = yaml_integer(weekend.get("SubSessionID"));
    y.event_type = yaml_scalar_text(weekend.get("EventType"));
    y.category = yaml_scalar_text(weekend.get("Category"));

    const YamlValue session_info = root.get("SessionInfo");
    y.current_session_num = yaml_integer(session_info.get("CurrentSessionNum"));
    YamlItems sessions = session_info.get("Sessions").items();
    while (std::optional<SessionEntry> entry = next_session_entry(sessions)) {
        y.sessions.push_back(std::move(*entry));
    }

    const YamlValue driver_info = root.get("DriverInfo");
    y.driver_car_idx = yaml_integer(driver_info.get("DriverCarIdx"));
    y.driver_car_red_line = number_of(driver_info.get("DriverCarRedLine"));
    y.driver_car_gear_num_forward = yaml_integer(driver_info.get("DriverCarGearNumForward"));
    y.driver_setup_name = yaml_scalar_text(driver_info.get("DriverSetupName"));
    // Without DriverCarIdx no Drivers item can match, so the user name, car texts and car id stay
    // absent.
    if (y.driver_car_idx) {
        YamlItems drivers = driver_info.get("Drivers").items();
        while (std::optional<YamlValue> driver = drivers.next()) {
            const std::optional<std::int64_t> car_idx = yaml_integer(driver->get("CarIdx"));
            // Only the first item with a matching CarIdx is used; the break below stops the
            // search.
            if (!car_idx || *car_idx != *y.driver_car_idx) continue;
            y.user_name = yaml_scalar_text(driver->get("UserName"));
            y.car_screen_name = yaml_scalar_text(driver->get("CarScreenName"));
            y.car_path = yaml_scalar_text(driver->get("CarPath"));
            y.car_id = yaml_integer(driver->get("CarID"));
            break;
        }
    }

    YamlItems sectors = root.get("SplitTimeInfo").get("Sectors").items();
    while (std::optional<YamlValue> sector = sectors.next()) {
        const YamlValue pct = sector->get("SectorStartPct");
        // An entry with no readable number, a Boolean among them, is dropped, so the list can be
        // shorter than Sectors; a unit after the number is ignored.
        if (pct.kind() == YamlKind::Integer) {
            y.sector_starts_pct.push_back(static_cast<double>(pct.integer_value()));
        } else if (pct.kind() == YamlKind::Real || pct.kind() == YamlKind::String) {
            if (std::optional<NumberWithUnit> n = split_number_unit(pct.text())) {
                y.sector_starts_pct.push_back(n->number);
            }
        }
    }
    return y;
}

Bilingual yaml_skipped_warning(const Bilingual& m) {
    return {"the YAML parser was skipped (" + m.en + "); the fallback read was used",
            "pominięto parser YAML (" + m.pl + "); użyto odczytu awaryjnego"};
}

Bilingual yaml_error_warning(const Bilingual& r) {
    return {"the YAML parser reported an error: " + r.en + "; the fallback read was used",
            "parser YAML zgłosił błąd: " + r.pl + "; użyto odczytu awaryjnego"};
}

ParsedSessionYaml parse_session_yaml(std::string_view text) {
    // Line breaks become line feeds; a text without a carriage return is
    // read where it is.
    std::string normalized;
    std::string_view t = text;
    // The copy is made only when a carriage return is present; `normalized` must outlive `t`,
    // which then views into it.
    if (text.find('\r') != std::string_view::npos) {
        normalized = normalize_line_endings(std::string(text));
        t = normalized;
    }
    // The limits are checked on the normalized text, so a CRLF pair counts as one line break.
    if (std::optional<Bilingual> m = check_yaml_limits(t)) {
        return {read_yaml_fallback(t), yaml_skipped_warning(*m)};
    }
    Result<SessionYaml, Bilingual> document = parse_yaml_document(t);
    if (document) return {std::move(document).value(), std::nullopt};
    return {read_yaml_fallback(t), yaml_error_warning(document.error())};
}

}  // namespace qel
