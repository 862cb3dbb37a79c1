// Sectors and the theoretical best lap.
//
// A track's session info gives its sector starts as lap fractions. They
// become boundaries in metres (out-of-range and non-finite starts dropped,
// sorted, near-duplicates within 1e-9 m merged, 0 put in front when missing);
// the last sector ends at the lap length. A sector's time on a lap is the
// difference of the grid times read at its two ends.
//
// Over the laps of one comparison, the theoretical best takes the fastest
// finite time of every sector index (a tie keeps the lap listed first) and
// adds them up; an index no lap could measure is left out.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/grid.h"
#include "model/lap_ref.h"
#include "telemetry/session_info.h"

namespace qel {

struct Sector {
    std::uint64_t index = 0;  // from 0; reports label it S1, S2, ...
    double start_m = 0;
    double end_m = 0;
    double time_s = 0;  // NaN when it cannot be measured
};

struct LapSectors {
    LapRef lap_ref;
    std::vector<Sector> sectors;  // in index order
    double total_s = 0;
};

struct BestSector {
    LapRef lap_ref;  // the lap holding the best time
    Sector sector;   // that lap's sector
};

struct TheoreticalBest {
    std::vector<BestSector> sectors;  // in index order; unmeasured indices missing
    double total_s = 0;
};

// (start_m, end_m) of every sector of a lap of length_m; at least one.
std::vector<std::pair<double, double>> sector_bounds(const TrackInfo& track, double length_m);

// The sector times of one grid lap over the boundaries of `track`.
LapSectors lap_sectors(const GridLap& grid, const TrackInfo& track, const LapRef& lap_ref);

// The best finite time of every sector index over all lists, and their sum.
TheoreticalBest best_sectors(const std::vector<LapSectors>& lists);

}  // namespace qel
