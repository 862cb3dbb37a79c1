// JSON forms of the lap records: LapRecord with its LapKind and LapFlags
// (types in model/lap_record.h), and the lenient f64 its start and end
// times use.
//
// LapRecord keys, in writing order: number, occurrence, kind, first_sample,
// last_sample, start_time_s, end_time_s, interpolated_time_s,
// last_lap_time_s, flags. A kind is written as its name ("Full", "OutLap",
// "Incomplete") and read only from exactly that string; flags as an object
// {off_track, incidents} and read from that object or a two-element array.
// The two optional lap times are written null when none or not finite (so a
// non-finite time reads back as none) and read from null or a number only.
//
// Lenient f64 (start_time_s, end_time_s): written as a number when finite,
// else as the string "NaN", "inf" or "-inf"; read from a number, from null
// (NaN) or from a string holding a float: trimmed of Unicode white space,
// an optional sign, then a decimal number (digits on either side of an
// optional point, at least one digit, optional exponent) or "inf",
// "infinity", "nan" in any letter case. Anything else in a string is
// "invalid number \"<text as written>\"".
//
// The record is read in object or array form; inside an index.json lap entry
// its keys stand among the entry's own keys (`parse_lap_record_flattened`,
// `write_lap_record_members`).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/lap_record.h"
#include "model/result.h"

namespace qel {

// ---- Lenient f64 ---------------------------------------------------------

void write_lenient_f64(JsonWriter& w, double value);
Result<double, JsonError> read_lenient_f64(JsonNode node);
// The value of a lenient string, none when the text is no number.
std::optional<double> parse_lenient_f64_text(std::string_view text);
// "invalid number \"<text>\"" at the node; `text` exactly as it stood.
JsonError invalid_number_error(JsonNode node, std::string_view text);

// ---- Lap records ---------------------------------------------------------

// The key "kind" and the kind's name.
void write_kind_field_json(JsonWriter& w, LapKind kind);
// The key "flags" and the flags as an object.
void write_flags_field_json(JsonWriter& w, const LapFlags& flags);
// The record as an object with its ten keys.
void write_lap_record_json(JsonWriter& w, const LapRecord& lap);
// The ten keys without braces, into an object the caller has opened.
void write_lap_record_members(JsonWriter& w, const LapRecord& lap);

Result<LapRecord, JsonError> parse_lap_record(JsonNode node);
// The record from the members of an object that also holds keys of its own
// (skipped here); object form only.
Result<LapRecord, JsonError> parse_lap_record_flattened(JsonNode object);
Result<LapKind, JsonError> parse_lap_kind(JsonNode node);
Result<LapFlags, JsonError> parse_lap_flags(JsonNode node);

// Position 0 to 9 of a LapRecord key in writing order; 10 for any other text.
std::size_t lap_record_field(std::string_view key);

// Value rules, for tables of records that hold these.
Result<void, JsonError> read_json_value(JsonNode node, LapRecord& out);
Result<void, JsonError> read_json_value(JsonNode node, LapKind& out);
Result<void, JsonError> read_json_value(JsonNode node, LapFlags& out);
void write_json_value(JsonWriter& w, const LapRecord& lap);
void write_json_value(JsonWriter& w, LapKind kind);
void write_json_value(JsonWriter& w, const LapFlags& flags);

}  // namespace qel
