// Reading the sample table from a recording.
//
// The channel lookups happen once per table; then every record is walked
// once through the RecordSource and element 0 of each of the twenty standard
// channels is converted into its column, in place, with no allocation per
// record. Only SessionTime, Lap and LapDistPct are required; an absent
// optional channel keeps its column's default and is listed in
// `missing_channels` in column order.
//
// Conversions (whatever the channel's own type):
//   to f64:  Char/Bool/Int as their value, BitField as the unsigned 32-bit
//            value, Float widened, Double as it is
//   to i32:  BitField as its bits; Float/Double truncated toward zero,
//            saturated to the i32 range, NaN -> 0
//   to bool: non-zero; for floats anything but +0/-0 (NaN is true)
//   track_surface: the i32 form plus one when that is 0..4, else 5; a
//            non-finite Float/Double is 5 (no valid location).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "model/sample_table.h"
#include "telemetry/ibt_error.h"
#include "telemetry/ibt_file.h"

namespace qel {

// find_channel; when absent, appends the name to `missing`.
const Channel* find_optional_channel(const ChannelTable& table, std::string_view name,
                                     std::vector<std::string>& missing);

// Reads the table through `records`; fails only with MissingChannel.
Result<SampleTable, IbtError> read_sample_table(const ChannelTable& table,
                                                const RecordSource& records);

// read_sample_table over the file's own records, read in order through an
// IbtRecordStream. A read that fails ends the table early like a record the
// file does not hold; it is kept in `file.bytes.read_error()`.
Result<SampleTable, IbtError> read_ibt_samples(const IbtFile& file);

}  // namespace qel
