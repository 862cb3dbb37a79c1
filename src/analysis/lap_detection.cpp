#include "analysis/lap_detection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace qel {

namespace {

// Counts lap numbers and gives the most frequent one, ties going to the
// smallest number (the first in the ordered map). Callers add runs of equal
// neighbours, so the map is touched once per run, not once per sample: the
// counter changes only a few times in a lap.
class LapTally {
public:
    void add_run(std::int32_t lap, std::uint64_t count) { counts_[lap] += count; }

    std::optional<std::int32_t> mode() const {
        if (counts_.empty()) return std::nullopt;
        auto best = counts_.begin();
        for (auto it = counts_.begin(); it != counts_.end(); ++it)
            if (it->second > best->second) best = it;
        return best->first;
    }

private:
    std::map<std::int32_t, std::uint64_t> counts_;
};

// One stretch of samples between boundaries, both ends inclusive. A crossing
// time means something only when its flag is set.
struct LapSegment {
    std::uint64_t first_sample = 0;
    std::uint64_t last_sample = 0;
    bool start_at_crossing = false;
    double start_crossing_time_s = 0;
    bool end_at_crossing = false;
    double end_crossing_time_s = 0;
};

bool both_finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// The vote at crossing candidate i of the segment that began at seg_first:
// true when the most frequent counter value just after the candidate is
// greater than the one just before it.
bool counter_rises(const SampleTable& table, const LapDetectOptions& o,
                   const std::vector<std::uint8_t>& mask, std::uint64_t n, std::uint64_t seg_first,
                   std::uint64_t i) {
    if (o.max_samples == 0) return false;
    const double* t = table.session_time_s.data();
    const std::int32_t* lap = table.lap.data();

    // Before: back from i-1, never past the segment's first sample.
    LapTally before;
    {
        const double t0 = t[i - 1];
        before.add_run(lap[i - 1], 1);
        std::uint64_t taken = 1;
        for (std::uint64_t j = i - 1; j > seg_first;) {
            --j;
            if (taken >= o.max_samples) break;
            const double tj = t[j];
            bool inside = both_finite(t0, tj) ? (t0 - o.vote_window_s <= tj && tj < t0)
                                              : taken < o.fallback_samples;
            if (!inside) break;
            before.add_run(lap[j], 1);
            ++taken;
        }
    }

    // After: forward from i, stopping at the end of data or a masked sample.
    LapTally after;
    {
        const double t0 = t[i];
        after.add_run(lap[i], 1);
        std::uint64_t taken = 1;
        for (std::uint64_t j = i + 1; j < n && !mask[j]; ++j) {
            if (taken >= o.max_samples) break;
            const double tj = t[j];
            bool inside = both_finite(t0, tj) ? (t0 < tj && tj <= t0 + o.vote_window_s)
                                              : taken < o.fallback_samples;
            if (!inside) break;
            after.add_run(lap[j], 1);
            ++taken;
        }
    }

    std::optional<std::int32_t> mode_before = before.mode();
    std::optional<std::int32_t> mode_after = after.mode();
    return mode_before && mode_after && *mode_after > *mode_before;
}

// The time at which the fraction passed 1 between samples i-1 and i, by
// linear interpolation over the unwrapped fraction step.
double crossing_time(const SampleTable& table, std::uint64_t i) {
    const double a = table.lap_dist_pct[i - 1];
    const double b = table.lap_dist_pct[i];
    const double d = b - (a - 1.0);
    double f = 0.0;
    if (!(std::isnan(d) || d <= 1e-12)) {
        f = (1.0 - a) / d;
        if (std::isnan(f))
            f = 0.0;
        else if (f < -1.0)
            f = -1.0;
        else if (f > 1.0)
            f = 1.0;
    }
    const double t0 = table.session_time_s[i - 1];
    const double t1 = table.session_time_s[i];
    return t0 + f * (t1 - t0);
}

// Advances the walk to the end of the next segment; false when none is left.
bool next_segment(const SampleTable& table, const LapDetectOptions& o,
                  const std::vector<std::uint8_t>& mask, std::uint64_t n, LapWalk& walk,
                  LapSegment& seg) {
    const double* pct = table.lap_dist_pct.data();
    const std::uint8_t* masked = mask.data();
    const double wrap_high = o.wrap_high;
    const double wrap_low = o.wrap_low;
    std::uint64_t i = walk.next_sample;

    while (i < n) {
        if (!walk.open) {
            if (!masked[i]) {
                walk.open = true;
                walk.open_first = i;
                walk.open_at_crossing = false;
            }
            ++i;
            continue;
        }
        // Sample i-1 is in the open segment (its first sample is never a
        // candidate). Skip ahead to the next masked sample or candidate.
        while (i < n && !masked[i] && !(pct[i - 1] > wrap_high && pct[i] < wrap_low)) ++i;
        if (i == n) break;
        if (masked[i]) {
            seg = {walk.open_first,           i - 1, walk.open_at_crossing,
                   walk.open_crossing_time_s, false, 0.0};
            walk.open = false;
            walk.next_sample = i + 1;
            return true;
        }
        if (counter_rises(table, o, mask, n, walk.open_first, i)) {
            const double c = crossing_time(table, i);
            seg = {walk.open_first,           i - 1, walk.open_at_crossing,
                   walk.open_crossing_time_s, true,  c};
            walk.open_first = i;
            walk.open_at_crossing = true;
            walk.open_crossing_time_s = c;
            walk.next_sample = i + 1;
            return true;
        }
        ++i;  // a rejected candidate stays in the open segment
    }

    walk.next_sample = n;
    if (!walk.open) return false;
    // The data ended inside a segment.
    seg = {walk.open_first, n - 1, walk.open_at_crossing, walk.open_crossing_time_s, false, 0.0};
    walk.open = false;
    return true;
}

// max - min of the fraction over the segment reaches the coverage limit.
// NaN fails both comparisons, so it is skipped.
bool covers_enough(const SampleTable& table, const LapDetectOptions& o, const LapSegment& seg) {
    const double* pct = table.lap_dist_pct.data();
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (std::uint64_t k = seg.first_sample; k <= seg.last_sample; ++k) {
        const double p = pct[k];
        lo = p < lo ? p : lo;
        hi = p > hi ? p : hi;
    }
    return hi - lo >= o.min_pct_coverage;
}

// The official lap time shown after the crossing that closes the segment:
// the value at the last sample within [c + delay, c + window] of a run of
// finite, rising times; it must be a positive finite value that differs
// from the one shown during the lap.
std::optional<double> official_time(const SampleTable& table, const LapDetectOptions& o,
                                    std::uint64_t n, const LapSegment& seg) {
    const double* t = table.session_time_s.data();
    const double* last_lap = table.lap_last_lap_time_s.data();
    const double c = seg.end_crossing_time_s;
    const double lo = c + o.official_delay_s;
    const double hi = c + o.official_window_s;

    std::optional<double> candidate;
    double prev = t[seg.last_sample];
    std::uint64_t visited = 0;
    for (std::uint64_t k = seg.last_sample + 1; k < n && visited < o.max_samples; ++k) {
        const double tk = t[k];
        if (!std::isfinite(tk) || tk > hi || !(tk > prev)) break;
        ++visited;
        if (tk >= lo) candidate = last_lap[k];
        prev = tk;
    }
    if (!candidate || !std::isfinite(*candidate) || !(*candidate > 0.0)) return std::nullopt;
    if (*candidate == last_lap[seg.last_sample]) return std::nullopt;
    return candidate;
}

LapRecord lap_from_segment(const SampleTable& table, const LapDetectOptions& o,
                           const std::vector<std::uint8_t>& mask, std::uint64_t n,
                           const LapSegment& seg) {
    const double* t = table.session_time_s.data();
    const double* pct = table.lap_dist_pct.data();
    const std::int32_t* lap = table.lap.data();
    const std::uint8_t* surface = table.track_surface.data();
    const std::int32_t* incidents = table.incident_count.data();
    const std::uint64_t first = seg.first_sample;
    const std::uint64_t last = seg.last_sample;

    bool continuous = true;
    for (std::uint64_t k = first; k < last; ++k) {
        // NaN fails the comparison as well.
        const double step = pct[k + 1] - pct[k];
        continuous &= std::fabs(step) <= o.max_pct_step;
    }

    // The counter changes a few times per lap: tally whole runs.
    LapTally tally;
    for (std::uint64_t k = first; k <= last;) {
        const std::int32_t value = lap[k];
        std::uint64_t end = k + 1;
        while (end <= last && lap[end] == value) ++end;
        tally.add_run(value, end - k);
        k = end;
    }

    // The step into sample k counts unless it comes out of a masked sample;
    // the step into the first sample of the data does not exist.
    std::uint32_t off_track = 0;
    std::uint64_t incident_sum = 0;
    for (std::uint64_t k = first > 0 ? first : 1; k <= last; ++k) {
        if (mask[k - 1]) continue;
        off_track += surface[k] == 1 && surface[k - 1] != 1;
        const std::int64_t rise =
            static_cast<std::int64_t>(incidents[k]) - static_cast<std::int64_t>(incidents[k - 1]);
        incident_sum += rise > 0 ? static_cast<std::uint64_t>(rise) : 0;
    }

    LapRecord rec;
    rec.number = tally.mode().value_or(0);
    rec.occurrence = 0;
    rec.first_sample = first;
    rec.last_sample = last;
    rec.start_time_s = seg.start_at_crossing ? seg.start_crossing_time_s : t[first];
    rec.end_time_s = seg.end_at_crossing ? seg.end_crossing_time_s : t[last];

    rec.kind = LapKind::Incomplete;
    if (seg.start_at_crossing && seg.end_at_crossing) {
        const double duration = rec.end_time_s - rec.start_time_s;
        if (continuous && std::isfinite(duration) && duration > 0.0) {
            rec.kind = LapKind::Full;
            rec.interpolated_time_s = duration;
        }
    } else if (seg.end_at_crossing) {
        if (surface[first] == 2 || surface[first] == 3 || table.on_pit_road[first])
            rec.kind = LapKind::OutLap;
    }

    if (seg.end_at_crossing) rec.last_lap_time_s = official_time(table, o, n, seg);

    rec.flags.off_track = off_track;
    rec.flags.incidents =
        incident_sum > 4294967295u ? 4294967295u : static_cast<std::uint32_t>(incident_sum);
    return rec;
}

}  // namespace

std::vector<std::uint8_t> reset_mask(const SampleTable& table, const LapDetectOptions& options) {
    const std::uint64_t n = sample_table_len(table);
    std::vector<std::uint8_t> mask(n, 0);
    const double* t = table.session_time_s.data();
    const std::int32_t* lap = table.lap.data();
    const double* pct = table.lap_dist_pct.data();
    const std::uint8_t* surface = table.track_surface.data();

    // Backward pass: after popping every index whose counter is not greater
    // than lap[i], the top of the stack is the nearest later sample with a
    // greater counter. The stack holds one index per rising counter value
    // ahead, so it stays small on real recordings.
    std::vector<std::uint64_t> stack;
    stack.reserve(64);
    for (std::uint64_t i = n; i-- > 0;) {
        // Indices below the top have strictly greater counters, so a top
        // equal to lap[i] is the only one to pop: replace it by i.
        const bool same_as_top = !stack.empty() && lap[stack.back()] == lap[i];
        if (!same_as_top)
            while (!stack.empty() && lap[stack.back()] <= lap[i]) stack.pop_back();

        bool masked = !std::isfinite(pct[i]) || surface[i] == 0;
        if (!masked && i > 0 && lap[i] < lap[i - 1]) {
            // The counter dropped: a glitch when the fraction stays continuous
            // and a greater counter returns soon; otherwise a reset.
            // The later greater samples are the stack without an equal top.
            const std::size_t greater = stack.size() - (same_as_top ? 1 : 0);
            const double step = pct[i] - pct[i - 1];
            if (std::isnan(step) || std::fabs(step) > options.max_pct_step || greater == 0) {
                masked = true;
            } else {
                const std::uint64_t j = stack[greater - 1];
                bool soon;
                if (t[j] > t[i] && both_finite(t[i], t[j]))
                    soon = t[j] - t[i] <= options.glitch_window_s + 1e-9;
                else
                    soon = j - i <= options.fallback_samples;
                masked = !soon;
            }
        }
        mask[i] = masked ? 1 : 0;
        if (same_as_top)
            stack.back() = i;
        else
            stack.push_back(i);
    }
    return mask;
}

std::optional<LapRecord> next_lap(const SampleTable& table, const LapDetectOptions& options,
                                  const std::vector<std::uint8_t>& mask, LapWalk& walk) {
    const std::uint64_t n = std::min<std::uint64_t>(sample_table_len(table), mask.size());
    LapSegment seg;
    while (next_segment(table, options, mask, n, walk, seg)) {
        if (covers_enough(table, options, seg))
            return lap_from_segment(table, options, mask, n, seg);
    }
    return std::nullopt;
}

std::vector<LapRecord> detect_laps(const SampleTable& table, const LapDetectOptions& options) {
    const std::vector<std::uint8_t> mask = reset_mask(table, options);
    std::vector<LapRecord> laps;
    LapWalk walk;
    while (std::optional<LapRecord> lap = next_lap(table, options, mask, walk))
        laps.push_back(std::move(*lap));

    std::map<std::int32_t, std::uint32_t> seen;
    for (LapRecord& lap : laps) lap.occurrence = ++seen[lap.number];
    return laps;
}

}  // namespace qel
