/*
 * Reads and writes index.json, the library's record of sources, laps and cached excluded files.
 * parse_index turns text into IndexMaps in five steps. Invalid JSON, another format version, a lap
 * identifier with disallowed characters, or a lap naming an unknown source are all CorruptIndex
 * errors, while a failed allocation is a Read error instead. index_to_json refuses non-finite
 * session values and writes the maps pretty-printed, and write_index_file passes that text to
 * write_file_atomic. The k_*_fields tables give each record's JSON keys in order and serve both
 * reading and writing.
 */
#include "library/index_file.h"

#include <array>
#include <cstdio>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/atomic_write.h"
#include "library/lap_json.h"
#include "library/library_folder.h"
#include "library/session_check.h"
#include "library/session_json.h"
#include "model/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// The document as read, before validation.
struct IndexDocument {
    std::uint32_t format_version = 0;
    std::vector<SourceRecord> sources;
    std::vector<LapEntry> laps;
    std::vector<ExcludedFile> excluded_files;
};

// A present excluded_files must be an array: null is an error, not "none".
Result<void, JsonError> read_excluded_list(JsonNode node, std::vector<ExcludedFile>& out) {
    return read_json_value(node, out);
}
void write_excluded_list(JsonWriter& w, const std::vector<ExcludedFile>& list) {
    write_json_value(w, list);
}

// The order matters: the array form of the document is read by position in exactly this order.
const std::array<JsonField<IndexDocument>, 4> k_index_fields{{
    json_field<&IndexDocument::format_version>("format_version"),
    json_field<&IndexDocument::sources>("sources"),
    json_field<&IndexDocument::laps>("laps"),
    json_field_with<&IndexDocument::excluded_files, read_excluded_list, write_excluded_list>(
        "excluded_files", false),
}};

// write_record emits the keys in this order, so the table also fixes the layout of each source in
// index.json.
const std::array<JsonField<SourceRecord>, 5> k_source_fields{{
    json_field<&SourceRecord::path>("path"),
    json_field<&SourceRecord::size>("size"),
    json_field<&SourceRecord::mtime_unix_ns>("mtime_unix_ns"),
    json_field<&SourceRecord::record_count>("record_count"),
    json_field<&SourceRecord::session>("session"),
}};

const std::array<JsonField<ExcludedFile>, 5> k_excluded_fields{{
    json_field<&ExcludedFile::path>("path"),
    json_field<&ExcludedFile::size>("size"),
    json_field<&ExcludedFile::mtime_unix_ns>("mtime_unix_ns"),
    json_field<&ExcludedFile::record_count>("record_count"),
    json_field<&ExcludedFile::recording>("recording"),
}};

// The lap entry's own keys; its LapRecord keys are read after them.
const std::array<JsonField<LapEntry>, 5> k_lap_entry_own_fields{{
    json_field<&LapEntry::id>("id"),
    json_field<&LapEntry::source>("source"),
    json_field<&LapEntry::label>("label"),
    json_field<&LapEntry::sample_count>("sample_count"),
    json_field<&LapEntry::slice_start>("slice_start"),
}};

// The document as an object, or as an array of three or four values (a
// missing fourth means no excluded files).
Result<IndexDocument, JsonError> read_index_document(JsonNode node) {
    // An object is read by key; an array is read by position.
    IndexDocument doc;
    if (!node.value().is_array()) {
        auto r = read_record_into(node, "IndexFile", k_index_fields, doc, RecordForms::ObjectOnly);
        if (!r) return Err{std::move(r).error()};
        return doc;
    }
    const std::size_t count = node.child_count();
    // With three elements, only format_version, sources and laps are read, and excluded_files
    // stays empty.
    if (count < 3 || count > k_index_fields.size())
        return Err{node.error("invalid length " + std::to_string(count) +
                              ", expected struct IndexFile with 4 elements")};
    std::size_t i = 0;
    for (auto child : node.children()) {
        // i never passes 3 here, because the count was checked to be at most the table size.
        auto r = k_index_fields[i++].read(child.node, doc);
        if (!r) return Err{std::move(r).error()};
    }
    return doc;
}

LibraryError corrupt(const fs::path& index_path, Bilingual reason) {
    return LibraryError{LibraryError::CorruptIndex{index_path, std::move(reason)}};
}

LibraryError invalid_json(const fs::path& index_path, const JsonError& error) {
    const std::string text = error.display();
    return corrupt(index_path, {"invalid JSON: " + text, "nieprawidłowy JSON: " + text});
}

// Decides which characters escape_lap_id may show as they are. Among space separators only the
// ASCII space passes, so a no-break space is escaped.
bool is_printable(char32_t c) {
    switch (general_category(c)) {
        case GeneralCategory::Control:
        case GeneralCategory::Format:
        case GeneralCategory::Surrogate:
        case GeneralCategory::PrivateUse:
        case GeneralCategory::Unassigned:
        case GeneralCategory::LineSeparator:
        case GeneralCategory::ParagraphSeparator: return false;
        case GeneralCategory::SpaceSeparator: return c == ' ';
        default: return true;
    }
}

void append_code_escape(std::string& out, std::uint32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
    out += buf;
}

}  // namespace

// Accepts 1 to 128 ASCII letters, digits and hyphens. "a_b" fails and so does an empty identifier.
bool lap_id_rule_holds(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Turns a rejected identifier into text that can be shown safely inside the quotation marks of the
// corrupt-index message.
std::string escape_lap_id(std::string_view id) {
    std::string out;
    std::size_t i = 0;
    bool first = true;
    while (i < id.size()) {
        const std::size_t start = i;
        const Utf8Step step = next_code_point(id, i);
        i += step.length;
        // The replacement character also clears `first`, so a combining mark right after it is
        // shown as it is.
        if (!step.valid) {
            // Bytes that are no UTF-8: shown as the replacement character.
            out += "\xEF\xBF\xBD";
            first = false;
            continue;
        }
        const char32_t c = step.code_point;
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                // At the very start of the identifier, an extending mark would join the opening
                // quotation mark of the message, so it is escaped there.
                if (!is_printable(c) || (first && is_grapheme_extend(c)))
                    append_code_escape(out, static_cast<std::uint32_t>(c));
                else
                    out.append(id.substr(start, i - start));
        }
        first = false;
    }
    return out;
}

// ---- Records -----------------------------------------------------------------

void write_source_record_json(JsonWriter& w, const SourceRecord& source) {
    write_record(w, k_source_fields, source);
}

void write_excluded_file_json(JsonWriter& w, const ExcludedFile& file) {
    write_record(w, k_excluded_fields, file);
}

void write_lap_entry_json(JsonWriter& w, const LapEntry& lap) {
    w.begin_object();
    write_lap_entry_members(w, lap);
    w.end_object();
}

// The LapRecord keys are written flat between label and sample_count. read_lap_entry_json reads
// them back from the same object.
void write_lap_entry_members(JsonWriter& w, const LapEntry& lap) {
    w.key("id");
    w.string_value(lap.id);
    w.key("source");
    write_json_value(w, lap.source);
    w.key("label");
    w.string_value(lap.label);
    write_lap_record_members(w, lap.record);
    w.key("sample_count");
    w.uint_value(lap.sample_count);
    w.key("slice_start");
    w.uint_value(lap.slice_start);
}

Result<SourceRecord, JsonError> read_source_record_json(JsonNode node) {
    return read_record(node, "SourceRecord", k_source_fields);
}

Result<ExcludedFile, JsonError> read_excluded_file_json(JsonNode node) {
    return read_record(node, "ExcludedFile", k_excluded_fields);
}

Result<LapEntry, JsonError> read_lap_entry_json(JsonNode node) {
    LapEntry entry;
    auto own =
        read_record_into(node, "LapEntry", k_lap_entry_own_fields, entry, RecordForms::ObjectOnly);
    if (!own) return Err{std::move(own).error()};
    // The same node is read a second time for the lap record's keys, because they sit flat beside
    // the entry's own keys.
    auto record = parse_lap_record_flattened(node);
    if (!record) return Err{std::move(record).error()};
    entry.record = std::move(*record);
    return entry;
}

Result<void, JsonError> read_json_value(JsonNode node, PathText& out) {
    std::string text;
    auto r = read_json_value(node, text);
    if (!r) return r;
    // Any JSON string is accepted as a path; nothing checks it here.
    out = PathText(std::move(text));
    return Ok{};
}
void write_json_value(JsonWriter& w, const PathText& path) { w.string_value(path.text()); }

Result<void, JsonError> read_json_value(JsonNode node, SourceRecord& out) {
    return read_record_into(node, "SourceRecord", k_source_fields, out);
}
Result<void, JsonError> read_json_value(JsonNode node, ExcludedFile& out) {
    return read_record_into(node, "ExcludedFile", k_excluded_fields, out);
}
Result<void, JsonError> read_json_value(JsonNode node, LapEntry& out) {
    auto r = read_lap_entry_json(node);
    if (!r) return Err{std::move(r).error()};
    out = std::move(*r);
    return Ok{};
}
void write_json_value(JsonWriter& w, const SourceRecord& source) {
    write_source_record_json(w, source);
}
void write_json_value(JsonWriter& w, const LapEntry& lap) { write_lap_entry_json(w, lap); }
void write_json_value(JsonWriter& w, const ExcludedFile& file) {
    write_excluded_file_json(w, file);
}

// ---- The document ------------------------------------------------------------

void write_index_json(JsonWriter& w, const IndexMaps& maps) {
    // The current format version is always written, whatever version was read.
    w.begin_object();
    w.key("format_version");
    w.uint_value(k_index_format_version);
    w.key("sources");
    w.begin_array();
    for (const auto& [key, source] : maps.sources) write_source_record_json(w, source);
    w.end_array();
    w.key("laps");
    w.begin_array();
    for (const auto& [id, lap] : maps.laps) write_lap_entry_json(w, lap);
    w.end_array();
    // The key is left out when there are no excluded files, and the reader then leaves the list
    // empty.
    if (!maps.excluded_files.empty()) {
        w.key("excluded_files");
        w.begin_array();
        for (const auto& [key, file] : maps.excluded_files) write_excluded_file_json(w, file);
        w.end_array();
    }
    w.end_object();
}

// A failed allocation is a read failure (out of memory), not a corrupt
// index: a corrupt one would be rebuilt, this one is reported.
Result<IndexMaps, LibraryError> parse_index(const fs::path& index_path, std::string_view text) try {
    // Step 1: the whole text by the record rules.
    auto parsed = parse_json(text);
    // Out of memory is checked first, so it is reported as a read failure and never as invalid
    // JSON.
    if (!parsed && parsed.error().out_of_memory)
        return Err{LibraryError{LibraryError::Read{index_path, OsError::no_memory()}}};
    if (!parsed) return Err{invalid_json(index_path, parsed.error())};
    auto read = read_index_document(parsed->root());
    if (!read) return Err{invalid_json(index_path, read.error())};
    IndexDocument& doc = *read;

    // Step 2: the version.
    if (doc.format_version != k_index_format_version) {
        const std::string v = std::to_string(doc.format_version);
        const std::string s = std::to_string(k_index_format_version);
        return Err{corrupt(index_path,
                           {"unsupported index version " + v + " (supported " + s + ")",
                            "nieobsługiwana wersja indeksu " + v + " (obsługiwana " + s + ")"})};
    }

    // Step 3: sources by key; a later record of the same file wins.
    IndexMaps maps;
    // insert_or_assign lets a later record of the same key replace an earlier one. Sources are all
    // in the map before any lap is checked against them.
    for (auto& source : doc.sources) {
        std::string key = source_key(path_of(source.path));
        maps.sources.insert_or_assign(std::move(key), std::move(source));
    }

    // Step 4: laps, each checked before it is stored. Laps of one recording
    // name it with the same text, so each distinct text is keyed once.
    std::unordered_set<std::string> known_sources;
    for (auto& lap : doc.laps) {
        // A single bad identifier rejects the whole index; no lap is dropped alone.
        if (!lap_id_rule_holds(lap.id)) {
            const std::string shown = escape_lap_id(lap.id);
            return Err{corrupt(index_path, {"invalid lap identifier \"" + shown +
                                                "\" (letters, digits and \"-\" are allowed)",
                                            "niedozwolony identyfikator okrążenia „" + shown +
                                                "” (dozwolone litery, cyfry i „-”)"})};
        }
        // The cache is keyed by the raw text, so two different spellings of one source are each
        // checked once.
        if (!known_sources.contains(lap.source.text())) {
            if (!maps.sources.contains(source_key(path_of(lap.source)))) {
                const std::string shown = path_to_utf8(path_of(lap.source));
                return Err{corrupt(
                    index_path, {"lap \"" + lap.id + "\" points to the unknown source " + shown,
                                 "okrążenie „" + lap.id + "” wskazuje nieznane źródło " + shown})};
            }
            known_sources.insert(lap.source.text());
        }
        std::string id = lap.id;
        // A later lap with the same identifier replaces the earlier one.
        maps.laps.insert_or_assign(maps.laps.end(), std::move(id), std::move(lap));
    }

    // Step 5: excluded files by key; a later record of the same file wins.
    for (auto& file : doc.excluded_files) {
        std::string key = source_key(path_of(file.path));
        maps.excluded_files.insert_or_assign(std::move(key), std::move(file));
    }
    return maps;
} catch (const std::bad_alloc&) {
    return Err{LibraryError{LibraryError::Read{index_path, OsError::no_memory()}}};
}

Result<std::string, LibraryError> index_to_json(const IndexMaps& maps, const fs::path& index_path) {
    // The finite check runs before any text is written, so a bad session fails the write and names
    // its source.
    for (const auto& [key, source] : maps.sources) {
        auto finite = check_session_finite(source.session);
        if (!finite) {
            const std::string shown = path_to_utf8(path_of(source.path));
            return Err{
                write_error_with_text(index_path, {"source " + shown + ": " + finite.error().en,
                                                   "źródło " + shown + ": " + finite.error().pl})};
        }
    }
    std::string out;
    // Only a capacity estimate; the text may grow past it.
    out.reserve(maps.sources.size() * 2048 + maps.laps.size() * 640 + 256);
    JsonWriter w(out, JsonStyle::Pretty);
    write_index_json(w, maps);
    // The writer's failure is reported as invalid UTF-8 in a path.
    if (w.failure())
        return Err{LibraryError{LibraryError::Write{
            index_path, OsError::other("path contains invalid UTF-8 characters")}}};
    return out;
}

Result<std::optional<IndexMaps>, LibraryError> read_index_file(const fs::path& index_path) {
    auto text = read_file_if_exists(index_path);
    if (!text) return Err{std::move(text).error()};
    // A missing file is an empty optional, not an error, so the caller can tell a missing index
    // from a corrupt one.
    if (!*text) return std::optional<IndexMaps>{};
    auto maps = parse_index(index_path, **text);
    if (!maps) return Err{std::move(maps).error()};
    return std::optional<IndexMaps>{std::move(*maps)};
}

Result<void, LibraryError> write_index_file(const IndexMaps& maps, const fs::path& index_path) {
    auto bytes = index_to_json(maps, index_path);
    if (!bytes) return Err{std::move(bytes).error()};
    // The text is fully built and checked before write_file_atomic is called, so a failed check
    // leaves the existing index.json untouched.
    return write_file_atomic(index_path, *bytes);
}

}  // namespace qel
