// Lap detection: cuts the sample table of one recording into laps.
//
// A lap boundary is a start/finish crossing: the lap fraction wraps from
// above `wrap_high` to below `wrap_low` between two samples while the lap
// counter rises (decided by the most frequent counter value in a short window
// on each side). Samples that no lap may contain (no finite fraction, car not
// in the world, a real reset of the lap counter) form the reset mask; they
// break the recording into stretches. Each stretch between boundaries that
// covers enough of the lap fraction becomes one LapRecord.
//
// The work, in order: the reset mask (one backward pass with a stack finds,
// for each sample, the nearest later sample with a greater counter, so a drop
// can be told apart from a glitch that the counter soon overtakes); the walk
// over the samples that opens and closes segments at masked samples and
// accepted crossings; one `next_lap` per segment that passes the coverage
// filter; occurrence numbering. Everything is linear in the number of
// samples; the vote windows and the official-time look-ahead visit at most
// `max_samples` samples each. Detection never fails: a table without usable
// samples gives no laps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/lap_record.h"
#include "model/sample_table.h"

namespace qel {

// The tuning of detection; every caller uses these defaults.
struct LapDetectOptions {
    double wrap_high = 0.99;          // fraction before a crossing must be greater
    double wrap_low = 0.01;           // fraction at a crossing must be smaller
    double max_pct_step = 0.01;       // largest step of a continuous lap / of a counter glitch
    double min_pct_coverage = 0.001;  // stretches covering less give no lap
    double official_delay_s = 0.5;    // official-time look-ahead: earliest time after the crossing
    double official_window_s = 2.0;   // official-time look-ahead: latest time after the crossing
    double glitch_window_s = 0.5;     // a counter drop overtaken within this time is a glitch
    double vote_window_s = 0.5;       // lap-number vote window on each side of a crossing
    std::uint64_t fallback_samples = 30;  // sample count used when a time is not finite
    std::uint64_t max_samples = 10000;    // most samples one vote window or the look-ahead visits
};

// The laps of the table in sample order, occurrences numbered from 1.
std::vector<LapRecord> detect_laps(const SampleTable& table, const LapDetectOptions& options);

// One flag per sample (sample_table_len of them): 1 where no lap may contain
// the sample, else 0. Bytes rather than packed bits: the walk reads them once
// per sample.
std::vector<std::uint8_t> reset_mask(const SampleTable& table, const LapDetectOptions& options);

// The state of the segment walk between `next_lap` calls. Start with a
// default-constructed one.
struct LapWalk {
    std::uint64_t next_sample = 0;    // the next sample the walk looks at
    bool open = false;                // a segment is open
    std::uint64_t open_first = 0;     // its first sample
    bool open_at_crossing = false;    // it began at a crossing
    double open_crossing_time_s = 0;  // that crossing's time
};

// The lap of the next segment that passes the coverage filter, with
// occurrence 0; nullopt when no segment is left. `mask` is the reset mask of
// the same table and options.
std::optional<LapRecord> next_lap(const SampleTable& table, const LapDetectOptions& options,
                                  const std::vector<std::uint8_t>& mask, LapWalk& walk);

}  // namespace qel
