// JSON forms of the session records: SessionInfo with its nested TrackInfo,
// CarInfo and the list of SessionEntry (types in telemetry/session_info.h).
//
// Each record is declared once, as a table of its keys in writing order
// (model/json_reader.h); writing, the array form and the missing-key check all
// follow that order. The same tables serve the pretty command output and
// index.json and the compact header of a .lap file: the layout is the
// writer's style, not the record's.
//
// Written: every key, always; a non-finite f64 (also inside
// sector_starts_pct) as null; an absent track_num_turns or yaml_warning as
// null. Read: object (keys in any order, unknown keys skipped) or array (one
// element per key); only track_num_turns and yaml_warning may be absent or
// null. A plain f64 does not accept null, so a session written with a
// non-finite number does not read back; the file writers check sessions for
// finite numbers before writing.
#pragma once

#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/result.h"
#include "telemetry/session_info.h"

namespace qel {

// The key "session" and the session as an object.
void write_session_field_json(JsonWriter& w, const SessionInfo& session);
// The session as an object (no key).
void write_session_info_json(JsonWriter& w, const SessionInfo& session);
void write_track_info_json(JsonWriter& w, const TrackInfo& track);
void write_car_info_json(JsonWriter& w, const CarInfo& car);

Result<SessionInfo, JsonError> parse_session_info(JsonNode node);
Result<TrackInfo, JsonError> parse_track_info(JsonNode node);
Result<CarInfo, JsonError> parse_car_info(JsonNode node);
// The `sessions` list: a JSON array of SessionEntry records.
Result<std::vector<SessionEntry>, JsonError> parse_session_entry(JsonNode node);

// Value rules of the records, for tables of records that hold them.
Result<void, JsonError> read_json_value(JsonNode node, SessionInfo& out);
Result<void, JsonError> read_json_value(JsonNode node, TrackInfo& out);
Result<void, JsonError> read_json_value(JsonNode node, CarInfo& out);
Result<void, JsonError> read_json_value(JsonNode node, SessionEntry& out);
void write_json_value(JsonWriter& w, const SessionInfo& session);
void write_json_value(JsonWriter& w, const TrackInfo& track);
void write_json_value(JsonWriter& w, const CarInfo& car);
void write_json_value(JsonWriter& w, const SessionEntry& entry);

}  // namespace qel
