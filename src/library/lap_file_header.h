// The JSON header of a lap file and the reference to the recording a lap was
// cut from.
//
// LapFileHeader keys, in writing order: format_version (always 1), id,
// source, session, lap, slice_start, sample_count, missing_channels.
// SourceRef keys: path, size, mtime_unix_ns, record_count.
// Both are read by the common record rules (object with keys in any order and
// unknown keys skipped, or an array of every value in key order); the session
// and the lap use their own JSON forms (session_json.h, lap_json.h).
//
// A source path is stored as UTF-8 text; a path that is not valid Unicode
// cannot be written (the lap file writer refuses it first).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/lap_record.h"
#include "model/result.h"
#include "telemetry/session_info.h"

namespace qel {

// The recording a lap came from.
struct SourceRef {
    std::filesystem::path path;
    std::uint64_t size = 0;           // file size in bytes
    std::uint64_t mtime_unix_ns = 0;  // last write, ns since 1970-01-01 UTC
    std::uint64_t record_count = 0;   // records in the recording

    bool operator==(const SourceRef&) const = default;
};

struct LapFileHeader {
    std::uint32_t format_version = 1;
    std::string id;
    SourceRef source;
    SessionInfo session;
    LapRecord lap;                   // first_sample and last_sample count within the file
    std::uint64_t slice_start = 0;   // the file's first sample in the recording
    std::uint64_t sample_count = 0;  // values in every column
    std::vector<std::string> missing_channels;

    bool operator==(const LapFileHeader&) const = default;
};

// The header as one JSON value with nothing around it but white space.
Result<LapFileHeader, JsonError> parse_lap_file_header(std::string_view bytes);

// The header as an object (the writer's style decides the layout). The source
// path must be valid Unicode (platform/path_text.h).
void write_lap_file_header_json(JsonWriter& w, const LapFileHeader& header);

Result<void, JsonError> read_json_value(JsonNode node, SourceRef& out);
void write_json_value(JsonWriter& w, const SourceRef& source);

}  // namespace qel
