// Cutting a run of samples out of a sample table: the import cuts each lap
// (with a sample of margin on either side) out of its recording's table
// before writing it to a lap file.
#pragma once

#include <cstdint>

#include "model/sample_table.h"

namespace qel {

// A new table holding samples first to last (both inclusive) of every
// column, last clamped to the table's length n (its shortest column), and a
// copy of missing_channels. Empty columns when last < first or first >= n.
// All twenty output columns have the same length, also when the input's
// differ; nothing at or beyond index n is copied. The input is unchanged.
SampleTable slice_samples(const SampleTable& table, std::uint64_t first, std::uint64_t last);

}  // namespace qel
