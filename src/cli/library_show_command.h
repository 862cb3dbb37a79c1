// `qel library show [--json] <ID>`: one lap of the library, as the index
// describes it (the lap entry, its recording, the track, car and session
// labels) and as its .lap file really holds it (the stored lap record, the
// slice of samples, the encoding each column gets, the missing channels).
//
// The identifier is looked up exactly as typed. The .lap file is read
// strictly; a missing, corrupt or mismatched file is a damaged lap: its
// recording is marked to be read again at the next import (under the lock,
// by the library) and the command fails with the text that says how the lap
// comes back. Nothing is locked otherwise; the library is only read.
//
// The session label is the one the listing shows the lap under; a lap that
// the listing does not show (its source has been changed meanwhile, say)
// gets the label of its recording's own session.
//
// Text output: one "{label:<18} {value}" line per row (Lap, Source file,
// Track, Car, Session, Driver, Number / type, Time, Flags, Samples in file,
// Slice, Lap file, Columns, Missing channels, and YAML only for a recording
// read by the fallback reader). The rows up to Samples in file come from the
// index, where sample numbers count from the start of the recording; Slice
// and the rows after it describe the .lap file. JSON output: one document of
// the same facts. Either is built whole and written once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/lap_view.h"
#include "cli/library_command.h"
#include "library/index_file.h"
#include "library/lap_columns.h"
#include "library/lap_file.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/lap_record.h"
#include "model/result.h"

namespace qel {

// What the lap's .lap file holds.
struct StoredLap {
    LapRecord lap;  // sample numbers count within the slice
    std::uint64_t slice_start = 0;
    std::uint64_t sample_count = 0;      // the shortest column's length
    std::optional<double> first_time_s;  // session_time_s at both ends
    std::optional<double> last_time_s;
    std::vector<std::string> missing_channels;
    std::vector<std::pair<std::string, ColumnEncoding>> columns;
};

struct ShowReport {
    std::string library;
    std::optional<std::string> warning;  // the notice of opening the library
    LapView lap;
    SourceRecord source;
    std::string track_label;
    std::string car_label;
    std::string session_label;
    StoredLap stored;
    std::string file;             // the .lap file
    std::uint64_t file_size = 0;  // 0 when it cannot be examined
};

StoredLap stored_lap_of(const LapFile& file);

// The count of first..last inclusive: 1 when last < first, the u64 maximum
// when it overflows.
std::uint64_t inclusive_count(std::uint64_t first, std::uint64_t last);
// The last sample of a slice: start + count - 1; start itself for an empty
// slice, the u64 maximum when it overflows.
std::uint64_t slice_last_sample(std::uint64_t start, std::uint64_t count);

std::string show_text_in(Language lang, const ShowReport& report);
// The document with its final line feed, or "path contains invalid UTF-8
// characters" for a recording path that JSON cannot hold.
Result<std::string, Error> show_json(const ShowReport& report);

Result<void, Error> run_library_show(const std::filesystem::path& folder,
                                     const library_command::Show& options);

}  // namespace qel
