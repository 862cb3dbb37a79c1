/*
 * Finds corners on a lap's distance grid and measures laps at them. smooth_speed averages speed
 * over a window, and detect_corners looks for alternating speed valleys and peaks in that smoothed
 * curve, using a hysteresis threshold. Each interior valley becomes a corner that runs from the
 * peak before it to the peak after it. corner_metrics measures any lap at those corners: time,
 * minimum speed, where braking starts and where full throttle returns. corner_differences pairs
 * two such lists by index, and hint_text turns each difference into a short English or Polish
 * hint.
 */
#include "analysis/corners.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/number_text.h"

namespace qel {

namespace {

// A non-negative double rounded to a count, saturating at the u64 range.
std::uint64_t to_count(double v) {
    // NaN, zero and negative values all give 0, and anything from 2^64 upward saturates.
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551616.0) return UINT64_MAX;
    // The cast truncates, so callers round first.
    return static_cast<std::uint64_t>(v);
}

enum class Turn : std::uint8_t { Valley, Peak };

struct TurningPoint {
    Turn kind;
    std::size_t index;
};

// A whole number of metres or km/h: halves away from zero, no decimal point.
std::string whole(double v) { return shortest_text(std::round(v)); }

}  // namespace

// The result is a centred moving average of the finite speeds, k points on each side, computed
// from prefix sums in linear time. Only as many points as the shorter of the distance and speed
// columns are used. A non-finite or non-positive step returns those speeds unsmoothed.
std::vector<double> smooth_speed(const GridLap& grid, double window_m) {
    const std::size_t n = std::min(grid.distance_m.size(), grid.speed_ms.size());
    const double step = grid.step_m;
    if (!(std::isfinite(step) && step > 0)) {
        return std::vector<double>(grid.speed_ms.begin(), grid.speed_ms.begin() + n);
    }
    // Half the window in grid points; a tiny step makes it huge, so every
    // index sum below saturates instead of wrapping.
    std::uint64_t k = 0;
    // For example, a 30 m window at a 2 m step gives round(7.5) = 8 points each side, 17 in all. A
    // window that is not a positive finite number leaves k = 0, so each point keeps its own value.
    if (std::isfinite(window_m) && window_m > 0) k = to_count(std::round(window_m * 0.5 / step));

    // Running totals of the finite speeds and of their count.
    std::vector<double> sums(n + 1);
    std::vector<std::uint64_t> counts(n + 1);
    sums[0] = 0;
    counts[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = grid.speed_ms[i];
        // Non-finite speeds are left out of both the sum and the count, so they do not poison the
        // mean.
        if (std::isfinite(v)) {
            sums[i + 1] = sums[i] + v;
            counts[i + 1] = counts[i] + 1;
        } else {
            sums[i + 1] = sums[i];
            counts[i + 1] = counts[i];
        }
    }

    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The window is clipped at both ends. The upper test compares the distance to the end with
        // k instead of computing i + k, so a huge k cannot overflow.
        const std::size_t lo = i >= k ? i - k : 0;
        const std::size_t hi = (n - 1 - i) <= k ? n - 1 : i + k;
        const std::uint64_t c = counts[hi + 1] - counts[lo];
        // A window with no finite speed yields NaN.
        out[i] = c == 0 ? std::nan("") : (sums[hi + 1] - sums[lo]) / static_cast<double>(c);
    }
    return out;
}

std::vector<Corner> detect_corners(const GridLap& grid, const CornerOptions& options) {
    const std::vector<double> s = smooth_speed(grid, options.corner_window_m);
    const std::size_t n = s.size();
    // Fewer than two points cannot contain a turn.
    if (n < 2) return {};

    bool have_top = false;
    double top = 0;
    for (double v : s) {
        if (std::isfinite(v) && (!have_top || v > top)) {
            top = v;
            have_top = true;
        }
    }
    double threshold = options.corner_min_drop_ms;
    // The threshold is the larger of the absolute drop and the relative drop times the top speed.
    // For example, top 50 m/s, relative 0.05 and absolute 2 give 2.5 m/s.
    if (have_top) threshold = std::max(options.corner_min_drop_ms, top * options.corner_rel_drop);
    // s[0] seeds both hi and lo, so a non-finite first point gives no corners.
    if (!std::isfinite(s[0])) return {};

    // A turning point is recorded only once speed has moved a full threshold away from it, which
    // keeps small wiggles from making corners.
    enum class State : std::uint8_t { Undecided, SeekPeak, SeekValley };
    State state = State::Undecided;
    std::size_t hi = 0;
    std::size_t lo = 0;
    std::vector<TurningPoint> turns;
    for (std::size_t i = 1; i < n; ++i) {
        const double v = s[i];
        if (!std::isfinite(v)) continue;
        switch (state) {
            // Until the first turn, the running maximum and minimum are both tracked. A rise of
            // threshold from the minimum records a valley first; a fall from the maximum records a
            // peak first. For example, with threshold 4 the speeds 40, 30, 35 give a valley at
            // index 1.
            case State::Undecided:
                if (v > s[hi]) hi = i;
                if (v < s[lo]) lo = i;
                if (v - s[lo] >= threshold) {
                    turns.push_back({Turn::Valley, lo});
                    hi = i;
                    state = State::SeekPeak;
                } else if (s[hi] - v >= threshold) {
                    turns.push_back({Turn::Peak, hi});
                    lo = i;
                    state = State::SeekValley;
                }
                break;
            case State::SeekPeak:
                if (v > s[hi]) {
                    hi = i;
                } else if (s[hi] - v >= threshold) {
                    turns.push_back({Turn::Peak, hi});
                    lo = i;
                    state = State::SeekValley;
                }
                break;
            case State::SeekValley:
                if (v < s[lo]) {
                    lo = i;
                } else if (v - s[lo] >= threshold) {
                    turns.push_back({Turn::Valley, lo});
                    hi = i;
                    state = State::SeekPeak;
                }
                break;
        }
    }
    // The pending candidate at the end is never recorded.

    std::vector<std::size_t> valleys;  // positions in `turns`
    // Only valleys strictly inside the grid become corners; a valley at the first or last point is
    // dropped.
    for (std::size_t j = 0; j < turns.size(); ++j) {
        const TurningPoint& t = turns[j];
        if (t.kind == Turn::Valley && t.index != 0 && t.index != n - 1) valleys.push_back(j);
    }
    const std::vector<double>& d = grid.distance_m;
    std::vector<Corner> corners;
    corners.reserve(valleys.size());
    for (std::size_t c = 0; c < valleys.size(); ++c) {
        const std::size_t j = valleys[c];
        Corner corner;
        // Corners are numbered from 1 in order along the lap.
        corner.number = c + 1;
        corner.apex_m = d[turns[j].index];
        // Valleys and peaks alternate, so a later corner always has a peak
        // before it and an earlier one a peak after it.
        corner.start_m = c == 0 ? 0.0 : d[turns[j - 1].index];
        // The first corner starts at 0 m and the last ends at the final grid distance.
        corner.end_m = c + 1 == valleys.size() ? d[n - 1] : d[turns[j + 1].index];
        corners.push_back(corner);
    }
    return corners;
}

// For each corner, binary searches pick the grid points from start to end with a 1e-9 m tolerance,
// and partition_point relies on the distances ascending.
std::vector<CornerStats> corner_metrics(const GridLap& grid, const std::vector<Corner>& corners,
                                        const CornerOptions& options) {
    const std::size_t n = grid_len(grid);
    if (n == 0) return {};
    const std::vector<double>& d = grid.distance_m;
    const auto d_begin = d.begin();
    const auto d_end = d.begin() + static_cast<std::ptrdiff_t>(n);
    const double nan = std::nan("");

    std::vector<CornerStats> out;
    out.reserve(corners.size());
    for (const Corner& corner : corners) {
        const double from = corner.start_m - 1e-9;
        const double to = corner.end_m + 1e-9;
        std::size_t i0 = static_cast<std::size_t>(
            std::partition_point(d_begin, d_end, [&](double v) { return !(v >= from); }) - d_begin);
        // i0 is clamped to the last point and i1 is kept at or above i0, so the range always holds
        // at least one point.
        if (i0 > n - 1) i0 = n - 1;
        const std::size_t after = static_cast<std::size_t>(
            std::partition_point(d_begin, d_end, [&](double v) { return v <= to; }) - d_begin);
        std::size_t i1 = after == 0 ? 0 : after - 1;
        if (i1 < i0) i1 = i0;

        CornerStats stats;
        stats.corner = corner.number;
        auto at_start = sample_grid_at(grid, corner.start_m);
        auto at_end = sample_grid_at(grid, corner.end_m);
        // The time comes from samples at the corner's exact ends; if either end has no sample, the
        // result is NaN.
        stats.time_s = (at_end ? at_end->time_s : nan) - (at_start ? at_start->time_s : nan);

        // n marks that no finite speed was found. In that case only min_speed_ms is set, to NaN,
        // and the brake and throttle points stay empty.
        std::size_t slowest = n;
        for (std::size_t i = i0; i <= i1; ++i) {
            const double v = grid.speed_ms[i];
            if (std::isfinite(v) && (slowest == n || v < grid.speed_ms[slowest])) slowest = i;
        }
        if (slowest == n) {
            stats.min_speed_ms = nan;
            out.push_back(stats);
            continue;
        }
        stats.min_speed_ms = grid.speed_ms[slowest];

        // The braking run that reaches closest to the slowest point, back to its start.
        for (std::size_t i = slowest + 1; i-- > i0;) {
            if (grid.brake[i] > options.brake_threshold) {
                std::size_t b = i;
                while (b > i0 && grid.brake[b - 1] > options.brake_threshold) --b;
                stats.brake_start_m = d[b];
                break;
            }
        }
        // Full throttle is the first point after the slowest one, within the corner, at or above
        // the threshold; if none qualifies it stays empty.
        for (std::size_t i = slowest + 1; i <= i1; ++i) {
            if (grid.throttle[i] >= options.throttle_threshold) {
                stats.full_throttle_m = d[i];
                break;
            }
        }
        out.push_back(stats);
    }
    return out;
}

std::vector<CornerComparison> corner_differences(const std::vector<CornerStats>& reference,
                                                 const std::vector<CornerStats>& compared,
                                                 const HintOptions& hints) {
    // Corners are paired by index up to the shorter list and numbered as in the reference; NaN
    // times or speeds carry through into the deltas.
    const std::size_t count = std::min(reference.size(), compared.size());
    std::vector<CornerComparison> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const CornerStats& r = reference[i];
        const CornerStats& p = compared[i];
        CornerComparison c;
        c.corner = r.corner;
        c.time_delta_s = p.time_s - r.time_s;
        c.min_speed_delta_ms = p.min_speed_ms - r.min_speed_ms;
        // Brake and throttle deltas are set only when both laps have that point.
        if (p.brake_start_m && r.brake_start_m)
            c.brake_delta_m = *p.brake_start_m - *r.brake_start_m;
        if (p.full_throttle_m && r.full_throttle_m) {
            c.full_throttle_delta_m = *p.full_throttle_m - *r.full_throttle_m;
        }
        c.hint = hint_text(c.time_delta_s, c.min_speed_delta_ms, c.brake_delta_m,
                           c.full_throttle_delta_m, hints);
        out.push_back(std::move(c));
    }
    return out;
}

std::string hint_text(double time_delta_s, double min_speed_delta_ms,
                      std::optional<double> brake_delta_m,
                      std::optional<double> full_throttle_delta_m, const HintOptions& hints) {
    const bool pl = hints.language == Language::Pl;
    const double dt = time_delta_s;
    // A time delta that is non-finite or below the minimum gives "no difference", whatever the
    // other deltas are.
    if (!std::isfinite(dt) || std::fabs(dt) < hints.min_time_delta_s) {
        return pl ? "bez różnicy" : "no difference";
    }
    const char* later = pl ? "później" : "later";
    const char* earlier = pl ? "wcześniej" : "earlier";

    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += ", ";
        out += part;
    };
    if (brake_delta_m && std::isfinite(*brake_delta_m) &&
        std::fabs(*brake_delta_m) >= hints.min_brake_delta_m) {
        // Positive means the compared lap brakes further along. For example, +12.4 m gives
        // "braking 12 m later".
        const double db = *brake_delta_m;
        add(std::string(pl ? "hamujesz" : "braking") + " " + whole(std::fabs(db)) + " m " +
            (db > 0 ? later : earlier));
    }
    // The m/s delta is converted to km/h. For example, -1.5 m/s is -5.4 km/h, which shows as "min
    // speed -5 km/h" when the threshold allows it.
    const double v = min_speed_delta_ms * 3.6;
    if (std::isfinite(v) && std::fabs(v) >= hints.min_speed_delta_kmh) {
        add(std::string(pl ? "min. prędkość" : "min speed") + " " + (v > 0 ? "+" : "-") +
            whole(std::fabs(v)) + " km/h");
    }
    if (full_throttle_delta_m && std::isfinite(*full_throttle_delta_m) &&
        std::fabs(*full_throttle_delta_m) >= hints.min_throttle_delta_m) {
        const double dthr = *full_throttle_delta_m;
        add(std::string(pl ? "pełny gaz" : "full throttle") + " " + whole(std::fabs(dthr)) + " m " +
            (dthr > 0 ? later : earlier));
    }
    // The parts appear in a fixed order (brake, speed, throttle), joined by ", ". If none passes
    // its threshold, the hint falls back to the time alone.
    if (!out.empty()) return out;

    // Two decimals, rounded like printf; room for the largest finite value.
    char buf[400];
    // For example, dt = 0.318 gives "loss 0.32 s", and a negative dt gives "gain".
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(dt), std::chars_format::fixed, 2);
    return std::string(dt > 0 ? (pl ? "strata" : "loss") : (pl ? "zysk" : "gain")) + " " +
           std::string(buf, res.ptr) + " s";
}

}  // namespace qel
