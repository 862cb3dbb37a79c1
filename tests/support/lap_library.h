// Library folders of .lap files for tests and benchmarks: lap files built
// from a session and a lap, written under <root>/laps, and the index entries
// an import would have made of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "library/index_file.h"
#include "library/lap_file.h"

namespace qel {

// A lap of `samples` stored samples (the lap takes all of them but the first
// and the last) cut from the recording at `source_path` at `slice_start`.
LapFile make_lap_file(const SessionInfo& session, const std::string& source_path,
                      std::int32_t number, std::uint32_t occurrence, std::uint64_t slice_start,
                      std::uint64_t samples = 16);

// Writes the encoded file as <root>/laps/<name>, by default "<id>.lap", and
// returns its path.
std::filesystem::path write_lap(const std::filesystem::path& root, const LapFile& lap,
                                const std::string& name = "");

// The index records an import makes of a lap file (label left empty).
SourceRecord source_record_of(const LapFile& lap);
LapEntry lap_entry_of(const LapFile& lap);

// Adds both to the maps (the source only when its key is new).
void add_to_index(IndexMaps& maps, const LapFile& lap);

}  // namespace qel
