/*
 * Gives the lap file header and its source reference their JSON forms by pairing each type with a
 * field table that the shared record reader and writer walk in both directions. A table's order is
 * its writing order and also the order values must take in the array form, so moving an entry
 * changes the file format. The source path alone has custom handling: it travels as UTF-8 text and
 * is turned back into a platform path on reading.
 */
#include "library/lap_file_header.h"

#include "library/lap_json.h"
#include "library/session_json.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// The value is read as a JSON string first, so a non-string fails with the reader's error and
// `out` keeps its old path.
Result<void, JsonError> read_path(JsonNode node, std::filesystem::path& out) {
    std::string text;
    auto r = read_json_value(node, text);
    if (!r) return r;
    out = path_from_utf8(text);
    return Ok{};
}

// Valid UTF-8 by contract; a path that is not is written with U+FFFD.
void write_path(JsonWriter& w, const std::filesystem::path& path) {
    if (auto text = path_utf8(path))
        w.string_value(*text);
    else
        w.string_value(path_to_utf8(path));
}

const std::array<JsonField<SourceRef>, 4> k_source_ref_fields{{
    json_field_with<&SourceRef::path, read_path, write_path>("path"),
    json_field<&SourceRef::size>("size"),
    json_field<&SourceRef::mtime_unix_ns>("mtime_unix_ns"),
    json_field<&SourceRef::record_count>("record_count"),
}};

const std::array<JsonField<LapFileHeader>, 8> k_lap_file_header_fields{{
    json_field<&LapFileHeader::format_version>("format_version"),
    json_field<&LapFileHeader::id>("id"),
    json_field<&LapFileHeader::source>("source"),
    json_field<&LapFileHeader::session>("session"),
    json_field<&LapFileHeader::lap>("lap"),
    json_field<&LapFileHeader::slice_start>("slice_start"),
    json_field<&LapFileHeader::sample_count>("sample_count"),
    json_field<&LapFileHeader::missing_channels>("missing_channels"),
}};

}  // namespace

Result<void, JsonError> read_json_value(JsonNode node, SourceRef& out) {
    return read_record_into(node, "SourceRef", k_source_ref_fields, out);
}

void write_json_value(JsonWriter& w, const SourceRef& source) {
    write_record(w, k_source_ref_fields, source);
}

Result<LapFileHeader, JsonError> parse_lap_file_header(std::string_view bytes) {
    auto doc = parse_json(bytes);
    if (!doc) return Err{std::move(doc).error()};
    return read_record(doc->root(), "LapFileHeader", k_lap_file_header_fields);
}

void write_lap_file_header_json(JsonWriter& w, const LapFileHeader& header) {
    write_record(w, k_lap_file_header_fields, header);
}

}  // namespace qel
