/*
 * Compares laps in two stages. compare_laps runs every request check first and returns the first
 * failure. Only then does build_comparison grid the reference, find corners on it and measure
 * them. It then grids each other lap, takes its time delta against the reference grid, measures it
 * at the same corners and computes sectors over the reference track, and finally gathers the
 * theoretical best over all entries. A std::bad_alloc thrown while building is turned into a Grid
 * error, using the lap and point count that build_comparison writes into the caller's `current`
 * and `points` as it goes. The error types render their messages in English or Polish, or as a
 * language-free debug form.
 */
#include "analysis/compare.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "model/number_text.h"
#include "model/text.h"

namespace qel {

namespace {

// Doubles go through shortest_text and counts through to_string, so each message can mix both
// kinds with one overloaded name.
std::string num(double v) { return shortest_text(v); }
std::string num(std::uint64_t v) { return std::to_string(v); }

// display_name (or name when it is empty), with the configuration in parentheses.
std::string track_label(const TrackInfo& track) {
    // For example, display_name "A" with config_name "B" gives "A (B)". An empty display_name
    // falls back to name, and an empty config_name adds no parentheses.
    std::string label = track.display_name.empty() ? track.name : track.display_name;
    if (!track.config_name.empty()) label += " (" + track.config_name + ")";
    return label;
}

// Only id and configuration name are compared; compare_laps checks the track length separately.
bool same_track(const TrackInfo& a, const TrackInfo& b) {
    return a.id == b.id && a.config_name == b.config_name;
}

double last_time(const GridLap& grid) {
    // An empty grid yields NaN rather than 0, so a lap without points does not look like a zero
    // lap time.
    return grid.time_s.empty() ? std::nan("") : grid.time_s.back();
}

// Lap minus reference at every grid point; the grids must have the same
// distances, point by point.
Result<std::vector<double>, DeltaError> time_delta(const GridLap& r, const GridLap& g) {
    // Each grid's own columns are checked first, the reference before the compared lap, and the
    // first broken one is reported.
    if (r.distance_m.size() != r.time_s.size()) {
        return Err{DeltaError{DeltaError::BrokenGrid{r.distance_m.size(), r.time_s.size()}}};
    }
    if (g.distance_m.size() != g.time_s.size()) {
        return Err{DeltaError{DeltaError::BrokenGrid{g.distance_m.size(), g.time_s.size()}}};
    }
    // One error value serves both mismatches below: a different point count, or any single
    // distance that differs.
    const DeltaError different{
        DeltaError::DifferentGrids{r.distance_m.size(), g.distance_m.size(), r.step_m, g.step_m}};
    if (r.distance_m.size() != g.distance_m.size()) return Err{different};
    const std::size_t n = r.distance_m.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The negated equality also treats a NaN distance on either side as a mismatch.
        if (!(r.distance_m[i] == g.distance_m[i])) return Err{different};
    }
    std::vector<double> delta(n);
    // A positive value means the lap reached that distance later than the reference. For example,
    // reference 41.20 s and lap 41.35 s give +0.15 s.
    for (std::size_t i = 0; i < n; ++i) delta[i] = g.time_s[i] - r.time_s[i];
    return delta;
}

// Everything after the request checks. `current` and `points` tell the
// caller which lap was being worked on if memory runs out.
Result<Comparison, CompareError> build_comparison(const CompareLap& reference,
                                                  std::span<const CompareLap> others,
                                                  const CompareOptions& options,
                                                  const LapRef*& current, std::uint64_t& points) {
    const TrackInfo& track = reference.session.track;
    // current is set before each grid is built, so an allocation failure during that lap's work is
    // reported against this lap.
    current = &reference.lap_ref;
    auto ref_grid = build_lap_grid(reference.samples, reference.lap, track, options.step_m);
    if (!ref_grid) {
        return Err{CompareError::Grid{reference.lap_ref, std::move(ref_grid).error()}};
    }
    // points holds the size of the most recently built grid and feeds the OutOfMemory error in
    // compare_laps.
    points = grid_len(*ref_grid);

    Comparison out;
    out.entries.reserve(others.size() + 1);
    // Corners come from the reference only. Every lap is measured at these same corners, so stats
    // and comparisons pair up by index.
    out.corners = detect_corners(*ref_grid, options.corner_options);
    std::vector<CornerStats> ref_stats =
        corner_metrics(*ref_grid, out.corners, options.corner_options);

    {
        CompareEntry entry;
        entry.lap_ref = reference.lap_ref;
        entry.sectors = lap_sectors(*ref_grid, track, reference.lap_ref);
        // The reference's delta against itself is zero at every grid point.
        entry.delta_s.assign(ref_grid->distance_m.size(), 0.0);
        entry.corner_stats = ref_stats;
        entry.lap_time_s = last_time(*ref_grid);
        entry.is_reference = true;
        // The grid is moved only after every use of *ref_grid above it.
        entry.grid = std::move(*ref_grid);
        out.entries.push_back(std::move(entry));
    }
    // entries was reserved for the reference plus every other lap, and exactly that many are
    // pushed, so push_back never reallocates and r keeps referring to the stored reference grid.
    const GridLap& r = out.entries.front().grid;

    for (const CompareLap& other : others) {
        current = &other.lap_ref;
        auto grid = build_lap_grid(other.samples, other.lap, other.session.track, options.step_m);
        if (!grid) return Err{CompareError::Grid{other.lap_ref, std::move(grid).error()}};
        points = grid_len(*grid);
        // This succeeds only when the grids have identical distances. Equal track length and the
        // same step_m give that; otherwise a DifferentGrids error ends the call.
        auto delta = time_delta(r, *grid);
        if (!delta) return Err{CompareError::Delta{other.lap_ref, std::move(delta).error()}};

        CompareEntry entry;
        entry.lap_ref = other.lap_ref;
        entry.delta_s = std::move(*delta);
        entry.corner_stats = corner_metrics(*grid, out.corners, options.corner_options);
        // Differences pair the reference's stats with this lap's stats by corner index;
        // options.hints sets the thresholds and language of each hint.
        entry.corner_comparisons = corner_differences(ref_stats, entry.corner_stats, options.hints);
        entry.lap_time_s = last_time(*grid);
        // Sectors over the reference's track, so every lap has the same boundaries.
        entry.sectors = lap_sectors(*grid, track, other.lap_ref);
        entry.is_reference = false;
        entry.grid = std::move(*grid);
        out.entries.push_back(std::move(entry));
    }

    {
        // The sectors are copied, since every entry keeps its own.
        std::vector<LapSectors> lists;
        lists.reserve(out.entries.size());
        for (const CompareEntry& e : out.entries) lists.push_back(e.sectors);
        // The theoretical best takes every entry into account, the reference included.
        out.theoretical = best_sectors(lists);
    }
    // Track and car always come from the reference lap.
    out.track = clone_track_info(track);
    out.car = clone_car_info(reference.session.car);
    out.reference = reference.lap_ref;
    out.step_m = options.step_m;
    return out;
}

}  // namespace

TrackInfo clone_track_info(const TrackInfo& track) { return track; }

CarInfo clone_car_info(const CarInfo& car) { return car; }

Result<Comparison, CompareError> compare_laps(const CompareLap& reference,
                                              std::span<const CompareLap> others,
                                              const CompareOptions& options) {
    // Every check on the request runs before any grid is built.
    if (others.size() > k_max_compared_laps) {
        return Err{CompareError::TooManyLaps{others.size(), k_max_compared_laps}};
    }
    // The reference must be a full lap before any other lap is looked at.
    if (reference.lap.kind != LapKind::Full) {
        return Err{CompareError::NotFull{reference.lap_ref, reference.lap.kind}};
    }
    const TrackInfo& ref_track = reference.session.track;
    // The other laps are checked in order, and the first failure ends the call, so later laps are
    // not checked at all.
    for (const CompareLap& other : others) {
        if (other.lap.kind != LapKind::Full) {
            return Err{CompareError::NotFull{other.lap_ref, other.lap.kind}};
        }
        const TrackInfo& track = other.session.track;
        if (!same_track(track, ref_track)) {
            return Err{CompareError::DifferentTrack{TrackMismatch{
                other.lap_ref, track_label(track), reference.lap_ref, track_label(ref_track)}}};
        }
        // Exact equality: the grids must line up point for point.
        if (!(track.length_m == ref_track.length_m)) {
            return Err{
                CompareError::DifferentLength{other.lap_ref, track.length_m, ref_track.length_m}};
        }
    }

    // current defaults to the reference and points to 0, so an allocation failure before any grid
    // exists still names a lap.
    const LapRef* current = &reference.lap_ref;
    std::uint64_t points = 0;
    try {
        return build_comparison(reference, others, options, current, points);
    } catch (const std::bad_alloc&) {
        return Err{CompareError::Grid{*current, GridError{GridError::OutOfMemory{points}}}};
    }
}

// Entries are read in order; each row carries that lap's sample at the distance and its delta
// there.
std::vector<ReadoutRow> readout_at(const Comparison& comparison, double distance_m) {
    std::vector<ReadoutRow> rows;
    rows.reserve(comparison.entries.size());
    for (const CompareEntry& entry : comparison.entries) {
        auto s = sample_grid_at(entry.grid, distance_m);
        // An entry whose grid yields no sample gives no row, so there can be fewer rows than
        // entries.
        if (!s) continue;
        ReadoutRow row;
        row.lap_ref = entry.lap_ref;
        row.is_reference = entry.is_reference;
        // The delta is interpolated over the entry's own grid distances; 0 is used when no value
        // comes back.
        row.delta_s =
            interpolate_at(entry.grid.distance_m, entry.delta_s, distance_m).value_or(0.0);
        row.distance_m = s->distance_m;
        row.time_s = s->time_s;
        row.speed_ms = s->speed_ms;
        row.throttle = s->throttle;
        row.brake = s->brake;
        row.steering_rad = s->steering_rad;
        row.gear = s->gear;
        row.rpm = s->rpm;
        row.x_m = s->x_m;
        row.y_m = s->y_m;
        rows.push_back(std::move(row));
    }
    return rows;
}

// --- texts -----------------------------------------------------------------

std::string DeltaError::text_in(Language lang) const {
    // Polish is used only for Language::Pl; every other value gives English.
    const bool pl = lang == Language::Pl;
    if (const auto* e = std::get_if<DifferentGrids>(&value)) {
        if (pl) {
            return "siatki dystansu się różnią: referencja " + num(e->reference_points) +
                   " punktów co " + num(e->reference_step_m) + " m, porównywane " +
                   num(e->compared_points) + " punktów co " + num(e->compared_step_m) + " m";
        }
        return "the distance grids differ: reference " + num(e->reference_points) +
               " points every " + num(e->reference_step_m) + " m, compared " +
               num(e->compared_points) + " points every " + num(e->compared_step_m) + " m";
    }
    // DeltaError has just two alternatives, so anything that is not DifferentGrids is BrokenGrid.
    const auto& e = std::get<BrokenGrid>(value);
    if (pl) {
        return "siatka ma " + num(e.points) + " punktów dystansu, a " + num(e.times) +
               " punktów czasu";
    }
    return "the grid has " + num(e.points) + " distance points but " + num(e.times) +
           " time points";
}

// English first, then Polish.
Bilingual DeltaError::texts() const { return {text_in(Language::En), text_in(Language::Pl)}; }

// display follows the shared language setting at the time of the call.
std::string DeltaError::display() const { return text_in(shared_language_value()); }

// The debug form uses the struct's field names and does not depend on the language.
std::string DeltaError::debug() const {
    if (const auto* e = std::get_if<DifferentGrids>(&value)) {
        return "DifferentGrids { reference_points: " + num(e->reference_points) +
               ", compared_points: " + num(e->compared_points) +
               ", reference_step_m: " + num(e->reference_step_m) +
               ", compared_step_m: " + num(e->compared_step_m) + " }";
    }
    const auto& e = std::get<BrokenGrid>(value);
    return "BrokenGrid { points: " + num(e.points) + ", times: " + num(e.times) + " }";
}

std::string TrackMismatch::debug() const {
    return "TrackMismatch { lap_ref: " + lap_ref_debug(lap_ref) +
           ", track: " + debug_quoted(track) + ", reference: " + lap_ref_debug(reference) +
           ", reference_track: " + debug_quoted(reference_track) + " }";
}

std::string CompareError::text_in(Language lang) const {
    const bool pl = lang == Language::Pl;
    // lang is kept alongside pl because nested errors and the lap-kind word take the language
    // itself.
    struct Visitor {
        bool pl;
        Language lang;
        std::string operator()(const TooManyLaps& e) const {
            if (pl) {
                return "za dużo okrążeń do porównania: " + num(e.given) + ", najwyżej " +
                       num(e.max) + " oprócz referencji";
            }
            return "too many laps to compare: " + num(e.given) + ", at most " + num(e.max) +
                   " besides the reference";
        }
        std::string operator()(const NotFull& e) const {
            // The lap-kind word is rendered in the same language as the message around it.
            const std::string word(lap_kind_word_in(e.kind, lang));
            if (pl)
                return "okrążenie " + lap_ref_display(e.lap_ref) + " nie jest pełne (" + word + ")";
            return "lap " + lap_ref_display(e.lap_ref) + " is not full (" + word + ")";
        }
        std::string operator()(const DifferentTrack& e) const {
            const TrackMismatch& m = e.mismatch;
            if (pl) {
                return "okrążenie " + lap_ref_display(m.lap_ref) + " jest z toru " + m.track +
                       ", a referencja " + lap_ref_display(m.reference) + " z toru " +
                       m.reference_track + "; porównać można tylko okrążenia z tego samego toru";
            }
            return "lap " + lap_ref_display(m.lap_ref) + " is from track " + m.track +
                   ", but the reference " + lap_ref_display(m.reference) + " is from track " +
                   m.reference_track + "; only laps from the same track can be compared";
        }
        std::string operator()(const DifferentLength& e) const {
            if (pl) {
                return "okrążenie " + lap_ref_display(e.lap_ref) + " ma tor o długości " +
                       num(e.length_m) + " m, a referencja " + num(e.reference_length_m) + " m";
            }
            return "lap " + lap_ref_display(e.lap_ref) + " has a " + num(e.length_m) +
                   " m track, but the reference lap has " + num(e.reference_length_m) + " m";
        }
        // Grid and Delta errors prefix the lap, then append the nested error's text in the same
        // language.
        std::string operator()(const Grid& e) const {
            return (pl ? "okrążenie " : "lap ") + lap_ref_display(e.lap_ref) + ": " +
                   e.error.text_in(lang);
        }
        std::string operator()(const Delta& e) const {
            return (pl ? "okrążenie " : "lap ") + lap_ref_display(e.lap_ref) + ": " +
                   e.error.text_in(lang);
        }
    };
    return std::visit(Visitor{pl, lang}, value);
}

Bilingual CompareError::texts() const { return {text_in(Language::En), text_in(Language::Pl)}; }

std::string CompareError::display() const { return text_in(shared_language_value()); }

// Each alternative prints as its type name with its fields; nested errors use their own debug
// form.
std::string CompareError::debug() const {
    struct Visitor {
        std::string operator()(const TooManyLaps& e) const {
            return "TooManyLaps { given: " + num(e.given) + ", max: " + num(e.max) + " }";
        }
        std::string operator()(const NotFull& e) const {
            return "NotFull { lap_ref: " + lap_ref_debug(e.lap_ref) +
                   ", kind: " + lap_kind_name(e.kind) + " }";
        }
        std::string operator()(const DifferentTrack& e) const {
            return "DifferentTrack(" + e.mismatch.debug() + ")";
        }
        std::string operator()(const DifferentLength& e) const {
            return "DifferentLength { lap_ref: " + lap_ref_debug(e.lap_ref) +
                   ", length_m: " + num(e.length_m) +
                   ", reference_length_m: " + num(e.reference_length_m) + " }";
        }
        std::string operator()(const Grid& e) const {
            return "Grid { lap_ref: " + lap_ref_debug(e.lap_ref) + ", error: " + e.error.debug() +
                   " }";
        }
        std::string operator()(const Delta& e) const {
            return "Delta { lap_ref: " + lap_ref_debug(e.lap_ref) + ", error: " + e.error.debug() +
                   " }";
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace qel
