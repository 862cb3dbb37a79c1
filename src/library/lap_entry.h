// LapEntry: one lap of the library index (index.json). Fields stand in the
// order of their JSON keys; the lap's LapRecord fields stand flattened among
// them in the JSON form and are held here as one member.
#pragma once

#include <cstdint>
#include <string>

#include "model/lap_record.h"
#include "platform/path_text.h"

namespace qel {

struct LapEntry {
    std::string id;      // the lap identifier
    PathText source;     // path of the recording the lap came from
    std::string label;   // the lap label within its recording
    LapRecord record;
    std::uint64_t sample_count = 0;
    std::uint64_t slice_start = 0;

    bool operator==(const LapEntry&) const = default;
};

}  // namespace qel
