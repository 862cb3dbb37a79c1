// index.json: the catalogue of the library. The .lap files hold the same
// facts for their own lap, so a missing or corrupt index.json is rebuilt
// from them; index.json is what the library commands read first.
//
// Layout, pretty JSON with two blanks per level, no byte-order mark and no
// newline after the closing brace; records in the key order shown:
//
//   {
//     "format_version": 1,
//     "sources": [ SourceRecord, ... ],       ascending source key
//     "laps": [ LapEntry, ... ],              ascending lap identifier
//     "excluded_files": [ ExcludedFile, ... ] ascending source key; left out
//   }                                         when empty
//
//   SourceRecord  path, size, mtime_unix_ns, record_count, session
//   LapEntry      id, source, label, the ten LapRecord keys (number ...
//                 flags) standing directly in the entry, sample_count,
//                 slice_start; first_sample and last_sample count from the
//                 start of the recording
//   ExcludedFile  path, size, mtime_unix_ns, record_count, recording
//
// mtime_unix_ns 0 marks a recording to be read again at its next import.
//
// Reading takes the records by the program's record rules (keys in any
// order, unknown keys skipped; the document, sources and excluded files also
// as arrays; a lap entry only as an object, its own five keys read before its
// LapRecord keys). It refuses the whole file when the version is not 1, when
// a lap identifier breaks the identifier rule (1 to 128 bytes of A-Z, a-z,
// 0-9 and "-"; checked before the identifier is used for anything) or when a
// lap names a recording the file does not list. Every such failure is
// CorruptIndex, which the library answers with a rebuild.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library/lap_entry.h"
#include "library/library_error.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/result.h"
#include "platform/path_text.h"
#include "telemetry/session_info.h"

namespace qel {

inline constexpr std::uint32_t k_index_format_version = 1;

// One imported recording.
struct SourceRecord {
    PathText path;  // the recording as imported
    std::uint64_t size = 0;
    std::uint64_t mtime_unix_ns = 0;  // 0: read it again at the next import
    std::uint64_t record_count = 0;
    SessionInfo session;

    bool operator==(const SourceRecord&) const = default;
};

// A recording file known to be excluded from automatic import.
struct ExcludedFile {
    PathText path;
    std::uint64_t size = 0;
    std::uint64_t mtime_unix_ns = 0;
    std::uint64_t record_count = 0;
    std::string recording;  // recording identifier

    bool operator==(const ExcludedFile&) const = default;
};

// The validated content of index.json. Keys compare byte by byte.
struct IndexMaps {
    std::map<std::string, SourceRecord, std::less<>> sources;         // by source key
    std::map<std::string, LapEntry, std::less<>> laps;                // by lap identifier
    std::map<std::string, ExcludedFile, std::less<>> excluded_files;  // by source key

    bool operator==(const IndexMaps&) const = default;
};

// The identifier rule of the index: 1 to 128 bytes, each A-Z, a-z, 0-9 or "-".
bool lap_id_rule_holds(std::string_view id);
// An identifier as the identifier-rule texts show it: backslash and quotes
// escaped, \t \r \n \0, other non-printable characters and a combining mark
// that stands first as \u{hex}.
std::string escape_lap_id(std::string_view id);

// The maps of index.json text, or CorruptIndex {index path, reason}.
Result<IndexMaps, LibraryError> parse_index(const std::filesystem::path& index_path,
                                            std::string_view text);
// The bytes of index.json, or Write {index path, cause} for a source whose
// session holds a non-finite number or a path that is not valid UTF-8.
Result<std::string, LibraryError> index_to_json(const IndexMaps& maps,
                                                const std::filesystem::path& index_path);

// None when the file does not exist; Read or CorruptIndex on failure.
Result<std::optional<IndexMaps>, LibraryError> read_index_file(
    const std::filesystem::path& index_path);
// index_to_json, then an atomic write; the old file stays whole on failure.
Result<void, LibraryError> write_index_file(const IndexMaps& maps,
                                            const std::filesystem::path& index_path);

// The document (format_version 1 and the three maps in key order) into a
// writer; excluded_files only when not empty.
void write_index_json(JsonWriter& w, const IndexMaps& maps);
void write_source_record_json(JsonWriter& w, const SourceRecord& source);
void write_lap_entry_json(JsonWriter& w, const LapEntry& lap);
// The keys of a lap entry, in order, into an open object (the library's lap
// views add their own keys after them).
void write_lap_entry_members(JsonWriter& w, const LapEntry& lap);
void write_excluded_file_json(JsonWriter& w, const ExcludedFile& file);

Result<SourceRecord, JsonError> read_source_record_json(JsonNode node);
Result<LapEntry, JsonError> read_lap_entry_json(JsonNode node);
Result<ExcludedFile, JsonError> read_excluded_file_json(JsonNode node);

// Value rules of the records, for the record tables. A kept path is a JSON
// string of its exact text.
Result<void, JsonError> read_json_value(JsonNode node, PathText& out);
void write_json_value(JsonWriter& w, const PathText& path);
Result<void, JsonError> read_json_value(JsonNode node, SourceRecord& out);
Result<void, JsonError> read_json_value(JsonNode node, LapEntry& out);
Result<void, JsonError> read_json_value(JsonNode node, ExcludedFile& out);
void write_json_value(JsonWriter& w, const SourceRecord& source);
void write_json_value(JsonWriter& w, const LapEntry& lap);
void write_json_value(JsonWriter& w, const ExcludedFile& file);

}  // namespace qel
