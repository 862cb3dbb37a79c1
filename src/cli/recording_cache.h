// The recordings of one command that names laps by lap reference (compare,
// export), each read and analysed once.
//
// A `RecordingCache` maps the file text of a lap reference, exactly as typed,
// to the loaded recording: its session summary, its sample table and the laps
// detection found in it. Keys are compared byte for byte, so "a.ibt" and
// "./a.ibt" are two entries (and the file is read twice), while any number of
// references with the same file text share one entry. The parsed file itself
// (the open file, its headers and channels) is released as soon as the sample table
// is read; only the three analysed parts are kept.
//
// The cache is created empty by the command that uses it and dies with it.
// Entries are only ever added, never changed or removed; the map is node
// based, so a recording handed out by `find_cached_lap` stays where it is
// while later files are loaded.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/lap_detection.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/lap_record.h"
#include "model/lap_ref.h"
#include "model/result.h"
#include "model/sample_table.h"
#include "telemetry/session_info.h"

namespace qel {

struct LoadedRecording {
    SessionInfo session;          // yaml_warning in the process language, not printed
    SampleTable samples;          // every record of the file
    std::vector<LapRecord> laps;  // as detect_laps gives them
};

using RecordingCache = std::map<std::string, LoadedRecording, std::less<>>;

// Reads, summarises and analyses the file named by `file_text` unless the
// cache already holds that text. The reader's error (unreadable file, no
// valid .ibt, a required channel missing) is returned as it is, with its
// causes.
Result<void, Error> load_recording(RecordingCache& cache, std::string_view file_text);

// A lap found in the cache; both point into the cache.
struct CachedLap {
    const LoadedRecording* recording = nullptr;
    const LapRecord* lap = nullptr;
};

// The recording loaded under ref.source and the lap the reference names
// there. Fails when the file text was never loaded, or with the resolution
// error (no such lap, an ambiguous number without occurrence).
Result<CachedLap, Error> find_cached_lap(const RecordingCache& cache, const LapRef& ref);

// "file {} was not loaded" / "plik {} nie został wczytany".
std::string not_loaded_text_in(Language lang, std::string_view source);

}  // namespace qel
