// Generated library indexes for tests and benchmarks: sources with full
// session headers and laps whose identifiers follow the identifier rule.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "library/index_file.h"

namespace qel {

// A session with every field filled (three sessions, four sectors).
SessionInfo sample_session(std::int64_t start_unix, const std::string& track);

// `source_count` recordings under `folder`, each with `laps_per_source` laps
// (the last source takes the remainder so the total is `lap_count`).
IndexMaps sample_index(const std::filesystem::path& folder, std::size_t source_count,
                       std::size_t lap_count);

}  // namespace qel
