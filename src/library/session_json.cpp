/*
 * Binds the four session record types to the generic JSON record reader and writer through one key
 * table per type. Each table pairs member pointers with keys in writing order, and
 * read_record_into, read_record and write_record walk it, so key names, order and the array form
 * all come from here. The read_json_value and write_json_value overloads let the tables nest:
 * SessionInfo's table holds track, car and the sessions list, which resolve to the other overloads
 * by member type. The named write_* and parse_* functions are thin wrappers over these.
 */
#include "library/session_json.h"

namespace qel {

namespace {

// Order matters: it is the writing order and, in the array form, the element order on reading, so
// reordering or renaming rows changes which stored values land in which member.
const std::array<JsonField<SessionEntry>, 3> k_session_entry_fields{{
    json_field<&SessionEntry::num>("num"),
    json_field<&SessionEntry::session_type>("session_type"),
    json_field<&SessionEntry::name>("name"),
}};

const std::array<JsonField<TrackInfo>, 8> k_track_info_fields{{
    json_field<&TrackInfo::id>("id"),
    json_field<&TrackInfo::name>("name"),
    json_field<&TrackInfo::display_name>("display_name"),
    json_field<&TrackInfo::config_name>("config_name"),
    json_field<&TrackInfo::length_m>("length_m"),
    json_field<&TrackInfo::latitude_deg>("latitude_deg"),
    json_field<&TrackInfo::longitude_deg>("longitude_deg"),
    json_field<&TrackInfo::sector_starts_pct>("sector_starts_pct"),
}};

const std::array<JsonField<CarInfo>, 5> k_car_info_fields{{
    json_field<&CarInfo::screen_name>("screen_name"),
    json_field<&CarInfo::path>("path"),
    json_field<&CarInfo::redline_rpm>("redline_rpm"),
    json_field<&CarInfo::forward_gears>("forward_gears"),
    json_field<&CarInfo::setup_name>("setup_name"),
}};

// track_num_turns and yaml_warning are the only members the header allows to be absent or null
// when read.
const std::array<JsonField<SessionInfo>, 16> k_session_info_fields{{
    json_field<&SessionInfo::track>("track"),
    json_field<&SessionInfo::car>("car"),
    json_field<&SessionInfo::driver_name>("driver_name"),
    json_field<&SessionInfo::start_unix>("start_unix"),
    json_field<&SessionInfo::tick_rate>("tick_rate"),
    json_field<&SessionInfo::session_start_time_s>("session_start_time_s"),
    json_field<&SessionInfo::session_end_time_s>("session_end_time_s"),
    json_field<&SessionInfo::session_id>("session_id"),
    json_field<&SessionInfo::subsession_id>("subsession_id"),
    json_field<&SessionInfo::session_num>("session_num"),
    json_field<&SessionInfo::event_type>("event_type"),
    json_field<&SessionInfo::category>("category"),
    json_field<&SessionInfo::sessions>("sessions"),
    json_field<&SessionInfo::car_id>("car_id"),
    json_field<&SessionInfo::track_num_turns>("track_num_turns"),
    json_field<&SessionInfo::yaml_warning>("yaml_warning"),
}};

}  // namespace

Result<void, JsonError> read_json_value(JsonNode node, SessionInfo& out) {
    return read_record_into(node, "SessionInfo", k_session_info_fields, out);
}
Result<void, JsonError> read_json_value(JsonNode node, TrackInfo& out) {
    return read_record_into(node, "TrackInfo", k_track_info_fields, out);
}
Result<void, JsonError> read_json_value(JsonNode node, CarInfo& out) {
    return read_record_into(node, "CarInfo", k_car_info_fields, out);
}
Result<void, JsonError> read_json_value(JsonNode node, SessionEntry& out) {
    return read_record_into(node, "SessionEntry", k_session_entry_fields, out);
}

void write_json_value(JsonWriter& w, const SessionInfo& session) {
    write_record(w, k_session_info_fields, session);
}
void write_json_value(JsonWriter& w, const TrackInfo& track) {
    write_record(w, k_track_info_fields, track);
}
void write_json_value(JsonWriter& w, const CarInfo& car) {
    write_record(w, k_car_info_fields, car);
}
void write_json_value(JsonWriter& w, const SessionEntry& entry) {
    write_record(w, k_session_entry_fields, entry);
}

// The key goes out before the object, so this belongs inside an object being written;
// write_session_info_json writes the same object without a key.
void write_session_field_json(JsonWriter& w, const SessionInfo& session) {
    w.key("session");
    write_json_value(w, session);
}
void write_session_info_json(JsonWriter& w, const SessionInfo& session) {
    write_json_value(w, session);
}
void write_track_info_json(JsonWriter& w, const TrackInfo& track) { write_json_value(w, track); }
void write_car_info_json(JsonWriter& w, const CarInfo& car) { write_json_value(w, car); }

// Unlike read_json_value, which fills a record the caller holds, read_record builds and returns a
// fresh one.
Result<SessionInfo, JsonError> parse_session_info(JsonNode node) {
    return read_record(node, "SessionInfo", k_session_info_fields);
}
Result<TrackInfo, JsonError> parse_track_info(JsonNode node) {
    return read_record(node, "TrackInfo", k_track_info_fields);
}
Result<CarInfo, JsonError> parse_car_info(JsonNode node) {
    return read_record(node, "CarInfo", k_car_info_fields);
}
// The array is read through the vector form of read_json_value, which uses the SessionEntry
// overload for each element; on failure its error is moved into the result.
Result<std::vector<SessionEntry>, JsonError> parse_session_entry(JsonNode node) {
    std::vector<SessionEntry> out;
    auto r = read_json_value(node, out);
    if (!r) return Err{std::move(r).error()};
    return out;
}

}  // namespace qel
