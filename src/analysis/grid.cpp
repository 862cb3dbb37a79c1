/*
 * Builds the distance grid of one full lap and answers lookups on it and on other ascending lists.
 * build_lap_grid checks the lap, asks grid_distances for the target distances, reads the samples
 * around the lap with read_trace_point, and filters them so distance and time both rise strictly.
 * It then inserts the (0, 0) and (length, lap time) anchors in the same buffer and fills each
 * column by calling interpolate_points once per grid distance. interpolate_points and
 * sample_grid_at both locate their pair of points with bracket. GridError turns every failure into
 * English or Polish text or a field dump.
 */
#include "analysis/grid.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "model/number_text.h"

namespace qel {

namespace {

constexpr double k_deg_to_rad = 0.017453292519943295;
constexpr double k_earth_radius_m = 6378137.0;

// ceil(q) as a u64, saturating at both ends (NaN gives 0).
std::uint64_t ceil_to_u64(double q) {
    double c = std::ceil(q);
    // The negated comparison sends NaN, zero and negative values to 0 in one test.
    if (!(c > 0)) return 0;
    // This is 2^64, the first double beyond the u64 range, where the cast would be undefined.
    if (c >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(c);
}

const char* kind_phrase(LapKind kind, Language lang) {
    const bool polish = lang == Language::Pl;
    switch (kind) {
        case LapKind::Full: return polish ? "pełne" : "full";
        case LapKind::OutLap: return polish ? "wyjazdowe" : "an out lap";
        case LapKind::Incomplete: return polish ? "niedokończone" : "incomplete";
    }
    // Reached only for a kind value outside the listed cases; it uses the incomplete wording.
    return polish ? "niedokończone" : "incomplete";
}

TracePoint blend(const TracePoint& lo, const TracePoint& hi, double u) {
    TracePoint r;
    r.time_s = lo.time_s + (hi.time_s - lo.time_s) * u;
    r.speed_ms = lo.speed_ms + (hi.speed_ms - lo.speed_ms) * u;
    r.throttle = lo.throttle + (hi.throttle - lo.throttle) * u;
    r.brake = lo.brake + (hi.brake - lo.brake) * u;
    r.steering_rad = lo.steering_rad + (hi.steering_rad - lo.steering_rad) * u;
    r.rpm = lo.rpm + (hi.rpm - lo.rpm) * u;
    r.x_m = lo.x_m + (hi.x_m - lo.x_m) * u;
    r.y_m = lo.y_m + (hi.y_m - lo.y_m) * u;
    // Gear is a whole number, so it is taken from the nearer point instead of being blended; u of
    // exactly 0.5 takes hi.
    r.gear = u < 0.5 ? lo.gear : hi.gear;
    return r;
}

// True when b lies strictly after a in both distance and time.
bool advances(const TracePoint& a, const TracePoint& b) {
    // Requiring strict growth in both values keeps equal distances out of a filtered list, so
    // later interpolation never divides by a zero distance gap; a NaN in either value fails the
    // test.
    return b.distance_m > a.distance_m && b.time_s > a.time_s;
}

bool both_finite(const TracePoint& p) {
    // Only the first kept point uses this, because it has no predecessor to advance over.
    return std::isfinite(p.distance_m) && std::isfinite(p.time_s);
}

// The channels come from the filtered list at that distance, but distance and time are set
// exactly; with an empty list every channel is NaN and gear is 0.
TracePoint anchor_at(const std::vector<TracePoint>& kept, double distance, double time) {
    TracePoint a;
    if (auto v = interpolate_points(kept, distance)) {
        a = *v;
    } else {
        const double nan = canonical_nan();
        a.speed_ms = a.throttle = a.brake = a.steering_rad = a.rpm = a.x_m = a.y_m = nan;
        a.gear = 0;
    }
    a.distance_m = distance;
    a.time_s = time;
    return a;
}

// Index lo of the last distance <= x in an ascending list, given
// d[0] < x < d[n-1]; the loop never leaves [0, n-1] even for a NaN x.
template <class Get>
std::size_t bracket(std::size_t n, double x, Get distance_at) {
    // Keeps d[lo] <= x < d[hi]. Example: distances 0, 10, 20, 30 and x = 15 go lo=1 (10 <= 15),
    // then hi=2, and return 1. With NaN every comparison fails, so hi falls to 1 and 0 is
    // returned.
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    while (hi - lo > 1) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (distance_at(mid) <= x) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

std::string num(double v) { return shortest_text(v); }
std::string num(std::uint64_t v) { return std::to_string(v); }

}  // namespace

Result<std::vector<double>, GridError> grid_distances(double length_m, double step_m) {
    const double s = step_m;
    const double l = length_m;
    // Step is checked before length, in the variant order, so a bad step is reported even when the
    // length is also bad.
    if (!(std::isfinite(s) && s > 0)) return Err{GridError{GridError::InvalidStep{s}}};
    if (!(std::isfinite(l) && l > 0)) return Err{GridError{GridError::InvalidLength{l}}};
    const double q = l / s;
    const std::uint64_t m = ceil_to_u64(q);
    // The limit applies to the quotient, not the rounded count: length 5000 m with step 0.001 m
    // gives 5000000 and fails, although the error reports the ceiling.
    if (q >= static_cast<double>(k_max_grid_points)) {
        return Err{GridError{GridError::TooManyPoints{m, k_max_grid_points}}};
    }
    // An extremely small length over a huge step can underflow q to 0; a count of at least 1 still
    // emits distance 0.
    const std::uint64_t count = m > 0 ? m : 1;
    std::vector<double> out;
    try {
        // One extra slot for the exact length appended below.
        out.reserve(count + 1);
    } catch (const std::bad_alloc&) {
        return Err{GridError{GridError::OutOfMemory{count + 1}}};
    }
    // Each distance is j * s, never a running sum, so errors do not pile up.
    for (std::uint64_t j = 0; j < count; ++j) out.push_back(static_cast<double>(j) * s);
    // Distances equal to or within a billionth of a step below the length are dropped, so no
    // near-duplicate precedes it; distance 0 always stays. Example: length 100, step 30 gives 0,
    // 30, 60, 90, 100; step 10 gives 0..90 then 100.
    const double cut = l - 1e-9 * s;
    while (out.size() > 1 && out.back() >= cut) out.pop_back();
    out.push_back(l);
    return out;
}

TracePoint read_trace_point(const SampleTable& samples, std::uint64_t index, double fraction,
                            const TrackInfo& track) {
    TracePoint p;
    // Fractions outside 0..1 give negative distances or distances beyond the track length.
    p.distance_m = fraction * track.length_m;
    p.time_s = samples.session_time_s[index];
    p.speed_ms = samples.speed_ms[index];
    p.throttle = samples.throttle[index];
    p.brake = samples.brake[index];
    p.steering_rad = samples.steering_rad[index];
    p.gear = samples.gear[index];
    p.rpm = samples.rpm[index];
    const double lat0 = track.latitude_deg;
    const double lon0 = track.longitude_deg;
    // East offset is the longitude difference in radians times the radius, shrunk by the cosine of
    // the reference latitude; north offset uses the latitude difference alone.
    p.x_m = std::cos(lat0 * k_deg_to_rad) *
            (((samples.lon_deg[index] - lon0) * k_deg_to_rad) * k_earth_radius_m);
    p.y_m = k_earth_radius_m * ((samples.lat_deg[index] - lat0) * k_deg_to_rad);
    return p;
}

std::optional<TracePoint> interpolate_points(const std::vector<TracePoint>& points, double x) {
    if (points.empty()) return std::nullopt;
    const std::size_t n = points.size();
    TracePoint r;
    // Outside the list the end point's values are returned, but the distance is still the
    // requested x, even NaN-free clamping is not applied.
    if (x <= points.front().distance_m) {
        r = points.front();
    } else if (x >= points.back().distance_m) {
        r = points.back();
    } else {
        std::size_t lo = bracket(n, x, [&](std::size_t i) { return points[i].distance_m; });
        const TracePoint& a = points[lo];
        // An exact hit returns the stored point without blending.
        if (a.distance_m == x) {
            r = a;
        } else {
            const TracePoint& b = points[lo + 1];
            // For an ascending list the ratio lies strictly between 0 and 1, since a.distance_m <
            // x < b.distance_m.
            r = blend(a, b, (x - a.distance_m) / (b.distance_m - a.distance_m));
        }
    }
    r.distance_m = x;
    return r;
}

Result<GridLap, GridError> build_lap_grid(const SampleTable& samples, const LapRecord& lap,
                                          const TrackInfo& track, double step_m) {
    if (lap.kind != LapKind::Full) return Err{GridError{GridError::NotFull{lap.kind}}};
    // The lap time becomes the end anchor's time, so it must exist, be finite and be positive.
    if (!lap.interpolated_time_s || !std::isfinite(*lap.interpolated_time_s) ||
        !(*lap.interpolated_time_s > 0)) {
        return Err{GridError{GridError::NoLapTime{}}};
    }
    const double lap_time = *lap.interpolated_time_s;
    const double length = track.length_m;
    auto distances = grid_distances(length, step_m);
    if (!distances) return Err{std::move(distances).error()};

    const std::uint64_t n = sample_table_len(samples);
    const std::uint64_t f = lap.first_sample;
    const std::uint64_t l = lap.last_sample;
    if (!(f <= l && l < n)) return Err{GridError{GridError::SamplesOutOfRange{f, l, n}}};

    const std::vector<double>& ds = *distances;
    try {
        // Trace points: the sample before the line, the lap, the sample after.
        std::vector<TracePoint> trace;
        trace.reserve((l - f + 1) + 3 + 2);  // + 2: room for the anchors, see below
        if (f > 0) {
            // A fraction above one half means the sample still lies before the line, so
            // subtracting 1 puts it at a negative distance: 0.998 becomes -0.002 times the length.
            double p = samples.lap_dist_pct[f - 1];
            trace.push_back(read_trace_point(samples, f - 1, p > 0.5 ? p - 1 : p, track));
        }
        for (std::uint64_t i = f; i <= l; ++i) {
            trace.push_back(read_trace_point(samples, i, samples.lap_dist_pct[i], track));
        }
        if (l + 1 < n) {
            double p = samples.lap_dist_pct[l + 1];
            // A fraction below one half means the sample is already past the line, so adding 1
            // places it beyond the track length.
            trace.push_back(read_trace_point(samples, l + 1, p < 0.5 ? p + 1 : p, track));
        }
        // Times become relative to the lap start so they line up with the anchor times 0 and lap
        // time.
        for (TracePoint& p : trace) p.time_s -= lap.start_time_s;

        // Keep the points that advance both distance and time (in place).
        std::size_t kept_count = 0;
        for (std::size_t i = 0; i < trace.size(); ++i) {
            const TracePoint& p = trace[i];
            // A point that does not advance over the last kept one is dropped; earlier kept points
            // are never removed here.
            bool keep = kept_count == 0 ? both_finite(p) : advances(trace[kept_count - 1], p);
            if (keep) trace[kept_count++] = p;
        }
        trace.resize(kept_count);

        // Both anchors are read from the filtered list before the buffer is rearranged and
        // overwritten.
        const TracePoint start_anchor = anchor_at(trace, 0.0, 0.0);
        const TracePoint end_anchor = anchor_at(trace, length, lap_time);

        // The final list is built in the same buffer, saving a second
        // sample-sized allocation per lap. The kept points move up by two
        // places first: the list gains at most the two anchors beyond the
        // points already read, so writing never overtakes reading.
        trace.resize(kept_count + 2);
        // copy_backward is needed because the source and target ranges overlap and the points move
        // to higher indices.
        std::copy_backward(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(kept_count),
                           trace.end());
        std::size_t len = 0;  // entries of the final list, at the front of `trace`
        // Final entries that the anchor does not strictly follow are popped, so the anchor
        // replaces them. Example: an entry at 1 m and -0.05 s is removed before the start anchor
        // at (0, 0), since 0 m is not beyond 1 m.
        auto place = [&](const TracePoint& anchor) {
            while (len > 0 && !advances(trace[len - 1], anchor)) --len;
            trace[len++] = anchor;
        };
        bool start_placed = false;
        bool end_placed = false;
        for (std::size_t r = 2; r < kept_count + 2; ++r) {
            const TracePoint p = trace[r];
            // The start anchor goes in just before the first point timed at or after 0.
            if (!start_placed && p.time_s >= 0) {
                place(start_anchor);
                start_placed = true;
            }
            if (!end_placed && p.time_s >= lap_time) {
                // A point can reach the lap time before any start anchor was placed; placing the
                // start first keeps the two anchors in order.
                if (!start_placed) {
                    place(start_anchor);
                    start_placed = true;
                }
                place(end_anchor);
                end_placed = true;
            }
            // The check is against the last final entry, which may be an anchor, so points not
            // strictly after an anchor in both distance and time are dropped.
            if (len == 0 ? both_finite(p) : advances(trace[len - 1], p)) trace[len++] = p;
        }
        // When no point reached time 0 or the lap time, the missing anchors are appended at the
        // end.
        if (!start_placed) place(start_anchor);
        if (!end_placed) place(end_anchor);
        trace.resize(len);
        const std::vector<TracePoint>& list = trace;

        GridLap grid;
        grid.step_m = step_m;
        const std::size_t count = ds.size();
        for (auto* column : {&grid.distance_m, &grid.time_s, &grid.speed_ms, &grid.throttle,
                             &grid.brake, &grid.steering_rad, &grid.rpm, &grid.x_m, &grid.y_m}) {
            column->reserve(count);
        }
        grid.gear.reserve(count);
        for (double d : ds) {
            // The list always holds both anchors, so a value exists.
            TracePoint v = *interpolate_points(list, d);
            grid.distance_m.push_back(d);
            grid.time_s.push_back(v.time_s);
            grid.speed_ms.push_back(v.speed_ms);
            grid.throttle.push_back(v.throttle);
            grid.brake.push_back(v.brake);
            grid.steering_rad.push_back(v.steering_rad);
            grid.gear.push_back(v.gear);
            grid.rpm.push_back(v.rpm);
            grid.x_m.push_back(v.x_m);
            grid.y_m.push_back(v.y_m);
        }
        return grid;
    } catch (const std::bad_alloc&) {
        // Any allocation failure inside the try, including the work lists, is reported with the
        // grid's point count.
        return Err{GridError{GridError::OutOfMemory{ds.size()}}};
    }
}

std::uint64_t grid_len(const GridLap& g) {
    std::size_t n = g.distance_m.size();
    for (std::size_t len :
         {g.time_s.size(), g.speed_ms.size(), g.throttle.size(), g.brake.size(),
          g.steering_rad.size(), g.gear.size(), g.rpm.size(), g.x_m.size(), g.y_m.size()}) {
        // Taking the shortest column keeps every later index within all columns even when their
        // lengths differ.
        if (len < n) n = len;
    }
    return n;
}

GridSample grid_row(const GridLap& g, std::uint64_t i) {
    GridSample s;
    s.distance_m = g.distance_m[i];
    s.time_s = g.time_s[i];
    s.speed_ms = g.speed_ms[i];
    s.throttle = g.throttle[i];
    s.brake = g.brake[i];
    s.steering_rad = g.steering_rad[i];
    s.gear = g.gear[i];
    s.rpm = g.rpm[i];
    s.x_m = g.x_m[i];
    s.y_m = g.y_m[i];
    return s;
}

std::optional<GridSample> sample_grid_at(const GridLap& g, double x) {
    const std::uint64_t n = grid_len(g);
    if (n == 0) return std::nullopt;
    const double first = g.distance_m[0];
    const double last = g.distance_m[n - 1];
    // After this clamp x lies in [first, last], so the two branches below catch the exact ends and
    // bracket only sees interior values.
    if (std::isnan(x)) {
        x = first;
    } else if (x < first) {
        x = first;
    } else if (x > last) {
        x = last;
    }
    GridSample r;
    if (x <= first) {
        r = grid_row(g, 0);
    } else if (x >= last) {
        r = grid_row(g, n - 1);
    } else {
        std::size_t lo = bracket(n, x, [&](std::size_t i) { return g.distance_m[i]; });
        if (g.distance_m[lo] == x) {
            r = grid_row(g, lo);
        } else {
            const std::size_t hi = lo + 1;
            const double u = (x - g.distance_m[lo]) / (g.distance_m[hi] - g.distance_m[lo]);
            auto lerp = [&](const std::vector<double>& c) { return c[lo] + (c[hi] - c[lo]) * u; };
            r.time_s = lerp(g.time_s);
            r.speed_ms = lerp(g.speed_ms);
            r.throttle = lerp(g.throttle);
            r.brake = lerp(g.brake);
            r.steering_rad = lerp(g.steering_rad);
            // As in blend, gear comes from the nearer row.
            r.gear = u < 0.5 ? g.gear[lo] : g.gear[hi];
            r.rpm = lerp(g.rpm);
            r.x_m = lerp(g.x_m);
            r.y_m = lerp(g.y_m);
        }
    }
    // Unlike interpolate_points, the reported distance is the clamped x.
    r.distance_m = x;
    return r;
}

std::optional<double> interpolate_at(const std::vector<double>& xs, const std::vector<double>& ys,
                                     double x) {
    // Only the overlapping prefix of the two lists is used.
    const std::size_t count = xs.size() < ys.size() ? xs.size() : ys.size();
    if (count == 0 || std::isnan(x)) return std::nullopt;
    if (x < xs[0]) x = xs[0];
    if (x > xs[count - 1]) x = xs[count - 1];
    // g: how many xs are <= x.
    std::size_t lo = 0;
    std::size_t hi = count;
    // An upper-bound search: g ends as the count of xs at or below x. Example: xs 0, 10, 20 with x
    // = 15 give g = 2, and the result is halfway between ys[1] and ys[2].
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (xs[mid] <= x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const std::size_t g = lo;
    if (g == 0) return ys[0];
    if (g == count) return ys[count - 1];
    // An exact hit returns the stored y without interpolation.
    if (xs[g - 1] == x) return ys[g - 1];
    return ys[g - 1] + (ys[g] - ys[g - 1]) * ((x - xs[g - 1]) / (xs[g] - xs[g - 1]));
}

// English text first, then Polish.
Bilingual GridError::texts() const { return {text_in(Language::En), text_in(Language::Pl)}; }

std::string GridError::text_in(Language lang) const {
    struct Visitor {
        Language lang;
        // pl is the cached language test; lang is still needed for kind_phrase.
        bool pl;
        std::string operator()(const NotFull& e) const {
            return std::string(pl ? "siatkę dystansu liczy się tylko dla pełnych okrążeń, a to "
                                    "okrążenie jest "
                                  : "the distance grid is computed only for full laps, and this "
                                    "lap is ") +
                   kind_phrase(e.kind, lang);
        }
        std::string operator()(const NoLapTime&) const {
            return pl ? "pełne okrążenie nie ma skończonego czasu z interpolacji"
                      : "the full lap has no finite interpolated time";
        }
        std::string operator()(const InvalidStep& e) const {
            return (pl ? "krok siatki musi być dodatnią liczbą, podano "
                       : "the grid step must be a positive number, got ") +
                   num(e.step_m);
        }
        std::string operator()(const InvalidLength& e) const {
            return (pl ? "długość toru musi być dodatnia, podano "
                       : "the track length must be positive, got ") +
                   num(e.length_m) + " m";
        }
        std::string operator()(const TooManyPoints& e) const {
            if (pl) {
                return "siatka miałaby " + num(e.points) + " punktów (najwyżej " + num(e.max) +
                       "), zwiększ krok";
            }
            return "the grid would have " + num(e.points) + " points (at most " + num(e.max) +
                   "), increase the step";
        }
        std::string operator()(const SamplesOutOfRange& e) const {
            // The first and last sample indices are joined by an en dash.
            const std::string range = num(e.first) + "\u2013" + num(e.last);
            if (pl) {
                return "próbki okrążenia " + range + " wychodzą poza ślad o " + num(e.len) +
                       " próbkach";
            }
            return "lap samples " + range + " fall outside the trace of " + num(e.len) + " samples";
        }
        std::string operator()(const OutOfMemory& e) const {
            if (pl) return "za mało pamięci na siatkę dystansu o " + num(e.points) + " punktach";
            return "not enough memory for a distance grid of " + num(e.points) + " points";
        }
    };
    return std::visit(Visitor{lang, lang == Language::Pl}, value);
}

// The language is read from the shared setting at each call, so the same error can display
// differently after that setting changes.
std::string GridError::display() const { return text_in(shared_language_value()); }

std::string GridError::debug() const {
    struct Visitor {
        std::string operator()(const NotFull& e) const {
            return std::string("NotFull { kind: ") + lap_kind_name(e.kind) + " }";
        }
        std::string operator()(const NoLapTime&) const { return "NoLapTime"; }
        std::string operator()(const InvalidStep& e) const {
            return "InvalidStep { step_m: " + num(e.step_m) + " }";
        }
        std::string operator()(const InvalidLength& e) const {
            return "InvalidLength { length_m: " + num(e.length_m) + " }";
        }
        std::string operator()(const TooManyPoints& e) const {
            return "TooManyPoints { points: " + num(e.points) + ", max: " + num(e.max) + " }";
        }
        std::string operator()(const SamplesOutOfRange& e) const {
            return "SamplesOutOfRange { first: " + num(e.first) + ", last: " + num(e.last) +
                   ", len: " + num(e.len) + " }";
        }
        std::string operator()(const OutOfMemory& e) const {
            return "OutOfMemory { points: " + num(e.points) + " }";
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace qel
