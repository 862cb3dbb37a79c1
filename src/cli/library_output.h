// Output pieces that several `library` subcommands share: the summary line of
// a library, the display texts of a list of paths, and the JSON form of a
// library lap (alone, and as the member "laps" of a document).
//
// Every count is followed by its word in the plural form of the language
// (messages.h). The summary line takes the file word after "from"/"z", which
// in Polish is the genitive: "z 1 pliku", "z 5 plików" (English reads the
// same as the plain file word).
//
// JSON of one lap, keys in this order: id, source, label, the ten keys of
// its LapRecord (number .. flags; start and end times lenient, the optional
// times null when absent or not finite), sample_count, slice_start,
// kind_label, official_time_s, display_time_s, display_time. A lap whose
// source path is not valid UTF-8 cannot be written: the writers fail with
// "path contains invalid UTF-8 characters" and the caller drops the whole
// document (the text outputs show such a path with U+FFFD instead).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/lap_view.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/json_writer.h"
#include "model/result.h"

namespace qel {

inline constexpr std::string_view k_invalid_path_text = "path contains invalid UTF-8 characters";

// Appends "Library: {} — {} {} from {} {}" / "Biblioteka: {} — {} {} z {} {}"
// and a line feed.
void format_library_summary_in(Language lang, std::string& out, std::string_view library,
                               std::uint64_t lap_count, std::uint64_t source_count);
// In the process language.
void format_library_summary(std::string& out, std::string_view library, std::uint64_t lap_count,
                            std::uint64_t source_count);

// The display text of each path, in order (U+FFFD for invalid parts).
std::vector<std::string> paths_to_strings(const std::vector<std::filesystem::path>& paths);

// Opens the document object of a library command with its first keys:
// "library", then "warning" (the text, or null).
void begin_library_document(JsonWriter& w, std::string_view library,
                            const std::optional<std::string>& warning);
// The keys "lap_count" and "source_count" of a library's totals.
void write_library_counts(JsonWriter& w, std::uint64_t lap_count, std::uint64_t source_count);

// One lap as a JSON object.
Result<void, Error> write_lap_view_json(JsonWriter& w, const LapView& view);
// The key "laps" and an array of the laps, in order, into an open object.
Result<void, Error> write_lap_views_field(JsonWriter& w, const std::vector<LapView>& views);

// Writes a whole JSON document and its final line feed to standard output;
// a reader that has gone counts as success.
Result<void, Error> write_json_document(std::string&& document);

}  // namespace qel
