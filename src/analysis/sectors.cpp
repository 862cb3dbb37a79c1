/*
 * Converts a track's sector starts into metre boundaries, reads each sector's time from one grid
 * lap, and then picks the fastest finite time of each sector index across several laps.
 * sector_bounds feeds lap_sectors, and the per-lap lists it builds feed best_sectors.
 */
#include "analysis/sectors.h"

#include <algorithm>
#include <cmath>

namespace qel {

std::vector<std::pair<double, double>> sector_bounds(const TrackInfo& track, double length_m) {
    const double l = length_m;
    std::vector<double> bounds;
    bounds.reserve(track.sector_starts_pct.size() + 1);
    for (double p : track.sector_starts_pct) {
        const double b = p * l;
        // The b == 0 test keeps a start of -0 as well as +0. NaN, infinite and negative values are
        // dropped, and so is any b at or past l, so a start of 1.0 (b == l) gives no sector, and a
        // NaN l keeps nothing.
        if ((b == 0 || (b > 0 && std::isfinite(b))) && b < l) bounds.push_back(b);
    }
    if (bounds.size() >= 2) {
        // Total order: -0 sorts before +0 (every kept value is finite).
        std::sort(bounds.begin(), bounds.end(), [](double a, double b) {
            return a < b || (a == b && std::signbit(a) && !std::signbit(b));
        });
        std::size_t kept = 1;
        for (std::size_t i = 1; i < bounds.size(); ++i) {
            // Each value is measured against the last kept one, not the previous one: 0, 0.6e-9,
            // 1.2e-9 keep 0 and 1.2e-9.
            if (bounds[i] - bounds[kept - 1] <= 1e-9) continue;
            bounds[kept++] = bounds[i];
        }
        bounds.resize(kept);
    }
    if (bounds.empty() || bounds.front() > 0) bounds.insert(bounds.begin(), 0.0);

    std::vector<std::pair<double, double>> out;
    out.reserve(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        // Each sector ends where the next one starts, and the last ends at l: starts 0, 0.5, 0.25
        // with l = 1000 give (0, 250), (250, 500), (500, 1000).
        out.emplace_back(bounds[i], i + 1 < bounds.size() ? bounds[i + 1] : l);
    }
    return out;
}

LapSectors lap_sectors(const GridLap& grid, const TrackInfo& track, const LapRef& lap_ref) {
    const double length = grid.distance_m.empty() ? track.length_m : grid.distance_m.back();
    const double nan = std::nan("");

    LapSectors out;
    out.lap_ref = lap_ref;
    const auto bounds = sector_bounds(track, length);
    out.sectors.reserve(bounds.size());
    double total = -0.0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const auto [start, end] = bounds[i];
        auto at_start = sample_grid_at(grid, start);
        auto at_end = sample_grid_at(grid, end);
        const double t0 = at_start ? at_start->time_s : nan;
        const double t1 = at_end ? at_end->time_s : nan;
        // A missing grid reading gives NaN here, and one NaN sector makes total_s NaN.
        const double time = t1 - t0;
        out.sectors.push_back(Sector{i, start, end, time});
        total += time;
    }
    out.total_s = total;
    return out;
}

TheoreticalBest best_sectors(const std::vector<LapSectors>& lists) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // count is the length of the shortest list, or 0 when there are no lists, so every index
        // read below exists in each list.
        count = i == 0 ? lists[i].sectors.size() : std::min(count, lists[i].sectors.size());
    }

    TheoreticalBest out;
    out.sectors.reserve(count);
    double total = -0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const LapSectors* best = nullptr;
        for (const LapSectors& list : lists) {
            const double t = list.sectors[k].time_s;
            if (!std::isfinite(t)) continue;
            // Strictly smaller only: a tie keeps the earlier lap.
            if (best == nullptr || t < best->sectors[k].time_s) best = &list;
        }
        if (best == nullptr) continue;
        out.sectors.push_back(BestSector{best->lap_ref, best->sectors[k]});
        total += best->sectors[k].time_s;
    }
    out.total_s = total;
    return out;
}

}  // namespace qel
