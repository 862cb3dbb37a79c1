/*
 * Generates a synthetic telemetry recording of a car lapping a circular track, together with the
 * truth that tests compare against. plan_motion turns a DriveSpec into per-lap pace shapes and a
 * chain of phases (optional pit stall and pit lane, then a partial first lap, the full laps and a
 * partial last lap). generate then lays out the channel table and headers in an IbtWriter and
 * steps through samples at the tick rate. For each sample it derives motion, the lap counter with
 * its shifts, glitches and resets, the incident count, the official lap times and the surface
 * windows, and passes each record to a sink. It then builds the truth from the unshifted crossing
 * samples. write_drive, make_drive and write_drive_file differ only in where the records go.
 */
#include "support/drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace qel {

namespace {

struct ChannelInfo {
    std::string_view name;
    std::int32_t type;
    std::string_view unit;
    std::string_view desc;
};

// Indexed by idx(channel), so the entry order must follow the DriveChannel order.
constexpr std::array<ChannelInfo, k_drive_channel_count> k_channel_info = {{
    {"SessionTime", ibt_type::k_double, "s", "Seconds since session start"},
    {"Lap", ibt_type::k_int, "", "Laps started count"},
    {"SessionNum", ibt_type::k_int, "", "Session number"},
    {"LapDistPct", ibt_type::k_float, "%", "Percentage distance around lap"},
    {"LapDist", ibt_type::k_float, "m", "Meters traveled from S/F this lap"},
    {"Speed", ibt_type::k_float, "m/s", "GPS vehicle speed"},
    {"Throttle", ibt_type::k_float, "%", "0=off throttle to 1=full throttle"},
    {"Brake", ibt_type::k_float, "%", "0=brake released to 1=max pedal force"},
    {"SteeringWheelAngle", ibt_type::k_float, "rad", "Steering wheel angle"},
    {"Gear", ibt_type::k_int, "", "-1=reverse  0=neutral  1..n=current gear"},
    {"RPM", ibt_type::k_float, "revs/min", "Engine rpm"},
    {"Lat", ibt_type::k_double, "deg", "Latitude in decimal degrees"},
    {"Lon", ibt_type::k_double, "deg", "Longitude in decimal degrees"},
    {"LatAccel", ibt_type::k_float, "m/s^2", "Lateral acceleration (including gravity)"},
    {"LongAccel", ibt_type::k_float, "m/s^2", "Longitudinal acceleration (including gravity)"},
    {"IsOnTrack", ibt_type::k_bool, "", "1=Car on track physics running with player in car"},
    {"OnPitRoad", ibt_type::k_bool, "", "Is the player car on pit road between the cones"},
    {"PlayerTrackSurface", ibt_type::k_int, "irsdk_TrkLoc", "Players car track surface type"},
    {"PlayerCarMyIncidentCount", ibt_type::k_int, "",
     "Players own incident count for this session"},
    {"LapLastLapTime", ibt_type::k_float, "s", "Players last lap time"},
}};

constexpr std::size_t idx(DriveChannel c) { return static_cast<std::size_t>(c); }

// Raw track locations as the simulator writes them.
constexpr double k_surface_not_in_world = -1;
// These values are written to PlayerTrackSurface; the spec's not_in_world and off_track windows
// override the surface derived from motion.
constexpr double k_surface_off_track = 0;
constexpr double k_surface_in_stall = 1;
constexpr double k_surface_pit_road = 2;
constexpr double k_surface_on_track = 3;

// u_ holds k_grid + 1 entries, and p_ holds k_inverse + 1 entries so the inverse is finer than the
// forward table.
constexpr int k_grid = 4096;      // cells of the tabulated time integral over p
constexpr int k_inverse = 16384;  // cells of the tabulated inverse over u

// A Gaussian dip subtracted from the relative speed around one corner; sign only steers the
// curvature.
struct Dip {
    double centre = 0.0;  // lap fraction
    double depth = 0.0;
    double sigma = 0.01;  // lap fraction
    double sign = 1.0;    // turn direction
};

// Distance from `centre` to `p` around the lap, in [-0.5, 0.5).
double around(double p, double centre) {
    // Wraps across the line: p 0.98 and centre 0.02 give d 0.96, floor(1.46) is 1, and the result
    // is -0.04.
    double d = p - centre;
    return d - std::floor(d + 0.5);
}

// The pace shape of one lap: relative speed s(p), its slope, the curvature
// of the corners, and the normalised time fraction u(p) with its inverse.
class PaceShape {
public:
    // Time around the lap grows as ∫dp/s, so u(p) is the share of the lap time spent reaching p.
    // Because 1/s > 0, u_ strictly increases, which lets the inverse walk its cells forward only
    // once.
    explicit PaceShape(std::vector<Dip> dips) : dips_(std::move(dips)) {
        u_.resize(k_grid + 1);
        std::vector<double> inv(k_grid + 1);
        for (int i = 0; i <= k_grid; ++i)
            inv[i] = 1.0 / relative_speed(static_cast<double>(i) / k_grid);
        u_[0] = 0.0;
        // Trapezoid rule: each step adds the mean of 1/s at both ends times the width 1/k_grid.
        for (int i = 1; i <= k_grid; ++i) u_[i] = u_[i - 1] + 0.5 * (inv[i - 1] + inv[i]) / k_grid;
        integral_ = u_[k_grid];
        for (double& u : u_) u /= integral_;
        // Pinned to exactly 1 against rounding left over from the division.
        u_[k_grid] = 1.0;

        p_.resize(k_inverse + 1);
        int cell = 0;
        // k rises, so u rises and cell only moves forward. Within a cell p is interpolated
        // linearly: with u_[cell] at 0.2, u_[cell+1] at 0.3 and u at 0.25, f is 0.5 and p is (cell
        // + 0.5) / 4096.
        for (int k = 0; k <= k_inverse; ++k) {
            double u = static_cast<double>(k) / k_inverse;
            while (cell < k_grid - 1 && u_[cell + 1] <= u) ++cell;
            double span = u_[cell + 1] - u_[cell];
            double f = span > 0 ? (u - u_[cell]) / span : 0.0;
            p_[k] = (cell + std::clamp(f, 0.0, 1.0)) / k_grid;
        }
        // The ends are pinned so that u 0 and u 1 map exactly to the line.
        p_[0] = 0.0;
        p_[k_inverse] = 1.0;
    }

    // ∫0^1 dp / s(p): a lap of time T has top speed L * integral / T.
    double integral() const { return integral_; }

    // One minus all the dips: at the centre of a dip of depth 0.55 this gives 0.45. The floor of
    // 0.05 keeps 1/s at most 20 in the integral.
    double relative_speed(double p) const {
        double s = 1.0;
        for (const Dip& d : dips_) {
            double x = around(p, d.centre) / d.sigma;
            s -= d.depth * std::exp(-0.5 * x * x);
        }
        return std::max(s, 0.05);
    }
    // ds/dp.
    double slope(double p) const {
        // Each term is the derivative with respect to p of -depth·exp(-x²/2), where x = a/sigma;
        // it takes no account of the 0.05 floor.
        double ds = 0.0;
        for (const Dip& d : dips_) {
            double a = around(p, d.centre);
            double x = a / d.sigma;
            ds += d.depth * std::exp(-0.5 * x * x) * a / (d.sigma * d.sigma);
        }
        return ds;
    }
    // Signed path curvature in 1/m: a dip of depth 0.5 is a 60 m radius.
    double curvature(double p) const {
        // Each corner adds depth/30 per metre with its sign, which alternates from corner to
        // corner in plan_motion.
        double k = 0.0;
        for (const Dip& d : dips_) {
            double x = around(p, d.centre) / d.sigma;
            k += d.sign * d.depth * std::exp(-0.5 * x * x) / 30.0;
        }
        return k;
    }

    double u_at(double p) const { return lerp_table(u_, k_grid, p); }
    double p_at(double u) const { return lerp_table(p_, k_inverse, u); }

private:
    // Inputs outside [0, 1] return the end values, and i is capped at cells - 1 so t[i + 1] stays
    // in range; for example, x 1 - 1e-12 still reads the last cell.
    static double lerp_table(const std::vector<double>& t, int cells, double x) {
        if (x <= 0.0) return t[0];
        if (x >= 1.0) return t[cells];
        double pos = x * cells;
        int i = std::min(static_cast<int>(pos), cells - 1);
        double f = pos - i;
        return t[i] + f * (t[i + 1] - t[i]);
    }

    std::vector<Dip> dips_;
    std::vector<double> u_;  // u at p = i / k_grid
    std::vector<double> p_;  // p at u = k / k_inverse
    double integral_ = 1.0;
};

enum class PhaseKind { Stall, PitLane, Track };

// Times are motion times, i / tick, without session_start_s.
struct Phase {
    PhaseKind kind = PhaseKind::Track;
    double t0 = 0.0;  // motion time of the phase start
    double t1 = 0.0;  // motion time of the phase end (the next phase's start)
    std::size_t lap = 0;
    double u0 = 0.0;      // Track: time fraction at t0
    double pace_s = 1.0;  // Track: lap time at this pace
    // In metres per second; the relative speed of each sample scales it.
    double top_speed = 0.0;
};

// The motion state at one instant.
struct Motion {
    double pct = 0.0;
    double speed = 0.0;
    double accel = 0.0;
    double curvature = 0.0;
    double surface = k_surface_on_track;
    bool pit_road = false;
};

// Truncation to a 64-bit integer as the writer does it: non-finite and
// out-of-range values give 0.
std::int64_t to_i64(double x) {
    if (!std::isfinite(x) || x >= 9.2e18 || x <= -9.2e18) return 0;
    return static_cast<std::int64_t>(x);
}

// Writes `v` at `at` in the channel's type, converted the way IbtWriter::set
// converts.
void encode(std::uint8_t* at, std::int32_t type, double v) {
    switch (type) {
        case ibt_type::k_char: *at = static_cast<std::uint8_t>(to_i64(v)); break;
        case ibt_type::k_bool: *at = v != 0.0 ? 1 : 0; break;
        case ibt_type::k_float: {
            auto f = static_cast<float>(v);
            std::memcpy(at, &f, 4);
            break;
        }
        case ibt_type::k_double: std::memcpy(at, &v, 8); break;
        default: {  // Int, BitField and invalid codes: the low 32 bits
            auto u = static_cast<std::uint32_t>(to_i64(v));
            std::memcpy(at, &u, 4);
            break;
        }
    }
}

// The value a channel of `type` holds after encode(value), widened.
double stored_value(std::int32_t type, double v) {
    switch (type) {
        case ibt_type::k_char: return static_cast<std::uint8_t>(to_i64(v));
        case ibt_type::k_bool: return v != 0.0 ? 1.0 : 0.0;
        case ibt_type::k_bitfield: return static_cast<std::uint32_t>(to_i64(v));
        case ibt_type::k_float: return static_cast<float>(v);
        case ibt_type::k_double: return v;
        default: return static_cast<std::int32_t>(static_cast<std::uint32_t>(to_i64(v)));
    }
}

// UTF-8 to Latin-1 (characters above U+00FF become '?').
std::string to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
            unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
            i += 2;
        } else {
            out += '?';
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// Default corners as (fraction, depth, width fraction).
constexpr double k_default_corners[][3] = {
    {0.12, 0.55, 0.008}, {0.25, 0.35, 0.012}, {0.36, 0.25, 0.010}, {0.50, 0.60, 0.009},
    {0.63, 0.30, 0.012}, {0.75, 0.45, 0.010}, {0.87, 0.35, 0.011},
};

// First sample index i with i / tick >= t (t >= 0).
std::uint64_t first_sample_at(double t, double tick) {
    if (!(t > 0.0)) return 0;
    auto i = static_cast<std::uint64_t>(std::ceil(t * tick));
    while (i > 0 && static_cast<double>(i - 1) / tick >= t) --i;
    while (static_cast<double>(i) / tick < t) ++i;
    return i;
}

// Windows are half-open, [from_s, to_s), in session time.
bool in_window(const std::vector<TimeWindow>& windows, double t) {
    for (const TimeWindow& w : windows)
        if (t >= w.from_s && t < w.to_s) return true;
    return false;
}

// The motion of a spec: one pace shape per lap, the phases and the motion
// times of the line crossings.
struct MotionPlan {
    std::vector<PaceShape> shapes;
    std::vector<Phase> phases;
    std::vector<double> crossing_motion;  // c_k, the end of lap k
    // pit_t_acc and pit_d_acc are the time and distance needed to reach pit speed.
    double pit_t_acc = 0.0;
    double pit_d_acc = 0.0;
};

MotionPlan plan_motion(const DriveSpec& spec) {
    // The tick is a divisor in every time-to-sample conversion.
    if (spec.tick_rate <= 0) throw std::invalid_argument("drive: tick_rate must be positive");
    const double L = spec.track_length_m;
    const std::size_t n_full = spec.lap_times_s.size();
    // The first lap runs from start_pct (or the pit exit) to the line, and the last lap runs from
    // the line to end_pct or to duration_s.
    const std::size_t n_laps = n_full + 2;  // first lap, full laps, last lap
    MotionPlan plan;

    std::vector<Dip> base;
    if (spec.corners) {
        double sign = 1.0;
        for (const CornerDip& c : *spec.corners) {
            // Metres become lap fractions; the width floor of 1e-6 keeps sigma nonzero.
            base.push_back({c.distance_m / L, c.depth, std::max(c.width_m / L, 1e-6), sign});
            sign = -sign;
        }
    } else {
        double sign = 1.0;
        for (const auto& c : k_default_corners) {
            base.push_back({c[0], c[1], c[2], sign});
            sign = -sign;
        }
    }
    plan.shapes.reserve(n_laps);
    for (std::size_t k = 0; k < n_laps; ++k) {
        // Lap k scales every corner depth by corner_scale[k] (default 1), clamped to 0.95 so no
        // dip cuts the speed below 0.05 on its own.
        double scale = k < spec.corner_scale.size() ? spec.corner_scale[k] : 1.0;
        std::vector<Dip> dips = base;
        for (Dip& d : dips) d.depth = std::clamp(d.depth * scale, 0.0, 0.95);
        plan.shapes.emplace_back(std::move(dips));
    }
    // Each value is the time a whole lap would take at that pace; a partial lap uses its share of
    // that time.
    auto pace = [&](std::size_t lap) {
        if (lap == 0) return spec.first_lap_pace_s;
        if (lap <= n_full) return spec.lap_times_s[lap - 1];
        return spec.last_lap_pace_s;
    };

    double t = 0.0;
    double track_start_pct = spec.start_pct;
    if (spec.pit_start) {
        // The pit lane does not wrap past the line, so the exit must lie ahead of the stall.
        if (!(spec.pit_exit_pct > spec.start_pct))
            throw std::invalid_argument("drive: pit_exit_pct must lie after start_pct");
        plan.phases.push_back({PhaseKind::Stall, 0.0, spec.stall_s, 0, 0, 0, 0});
        t = spec.stall_s;
        double d = (spec.pit_exit_pct - spec.start_pct) * L;
        plan.pit_t_acc = spec.pit_speed_ms / spec.pit_accel_ms2;
        plan.pit_d_acc = 0.5 * spec.pit_accel_ms2 * plan.pit_t_acc * plan.pit_t_acc;
        // Accelerating at 5 m/s² to 20 m/s takes 4 s over 40 m. Then 100 m take 4 + 60/20 = 7 s,
        // while 10 m take sqrt(4) = 2 s, without reaching pit speed.
        double t_pit = d <= plan.pit_d_acc
                           ? std::sqrt(2.0 * d / spec.pit_accel_ms2)
                           : plan.pit_t_acc + (d - plan.pit_d_acc) / spec.pit_speed_ms;
        plan.phases.push_back({PhaseKind::PitLane, t, t + t_pit, 0, 0, 0, 0});
        t += t_pit;
        track_start_pct = spec.pit_exit_pct;
    }
    for (std::size_t k = 0; k < n_laps; ++k) {
        const PaceShape& shape = plan.shapes[k];
        // Only the first lap starts mid-lap, with the share of lap time already covered at its
        // start position.
        double u0 = k == 0 ? shape.u_at(track_start_pct) : 0.0;
        double T = pace(k);
        // Top speed is L·integral/T: 4000 m, an integral of 1.2 and 90 s give 53.3 m/s.
        Phase ph{PhaseKind::Track, t, 0.0, k, u0, T, L * shape.integral() / T};
        if (k + 1 < n_laps) {
            // The lap ends after the remaining share of its time: u0 0.25 and T 80 give 60 s.
            ph.t1 = t + T * (1.0 - u0);
            plan.crossing_motion.push_back(ph.t1);
            t = ph.t1;
        } else {
            // With duration_s set, the last lap ends there; Track samples clamp u just below 1, so
            // the car never passes the line again.
            ph.t1 = spec.duration_s > 0 ? spec.duration_s : t + T * shape.u_at(spec.end_pct);
        }
        plan.phases.push_back(ph);
    }
    return plan;
}

}  // namespace

std::string_view drive_channel_name(DriveChannel channel) {
    return k_channel_info[idx(channel)].name;
}

std::int32_t drive_channel_default_type(DriveChannel channel) {
    return k_channel_info[idx(channel)].type;
}

// Every channel is present in its default type, and the session describes the default track.
DriveSpec::DriveSpec() {
    for (std::size_t i = 0; i < k_drive_channel_count; ++i)
        channels[i] = {true, k_channel_info[i].type};
    session.track_id = 901;
    session.track_name = "qelring";
    session.track_display_name = "Qel Ring";
    session.track_config_name = "Grand Prix";
    session.track_latitude_deg = 50.4372;
    session.track_longitude_deg = 6.9497;
    session.track_num_turns = 7;
    session.sector_starts_pct = {0.0, 0.333333, 0.666667};
}

namespace {

// Receives each finished record in order, with its index and the number of
// records to come in all.
using RecordSink = std::function<void(const std::uint8_t* record, std::size_t len,
                                      std::uint64_t index, std::uint64_t count)>;

// Describes the recording into `w` (channels, headers, session info) and
// hands every record to `sink`; the writer's disk header gets the record
// count, as the writer itself may hold no records.
DriveTruth generate(const DriveSpec& spec, IbtWriter& w, const RecordSink& sink) {
    const MotionPlan plan = plan_motion(spec);
    const std::vector<PaceShape>& shapes = plan.shapes;
    const std::vector<Phase>& phases = plan.phases;
    const std::vector<double>& crossing_motion = plan.crossing_motion;
    const double pit_t_acc = plan.pit_t_acc;
    const double pit_d_acc = plan.pit_d_acc;
    const double tick = spec.tick_rate;
    const double L = spec.track_length_m;

    // Samples run from 0 to the first sample at or after the end of motion: an end of 10 s at 60
    // per second gives 601 samples, with the last at exactly 10 s.
    const double motion_end = phases.back().t1;
    const std::uint64_t n = first_sample_at(motion_end, tick) + 1;

    // --- crossings inside the recording ------------------------------------
    std::vector<std::uint64_t> wraps;
    // Crossings are increasing, so the first one past the last sample ends the list.
    for (double c : crossing_motion) {
        std::uint64_t s = first_sample_at(c, tick);
        if (s >= n) break;
        wraps.push_back(s);
    }
    const std::size_t n_cross = wraps.size();
    std::vector<std::uint64_t> rises(n_cross);
    // rises are the samples where the Lap channel changes, moved by CounterShift and clamped at 0.
    // They are sorted because shifts can reorder them; the truth keeps the unshifted wraps.
    for (std::size_t k = 0; k < n_cross; ++k) {
        std::int64_t r = static_cast<std::int64_t>(wraps[k]);
        for (const CounterShift& s : spec.counter_shifts)
            if (s.crossing == k) r += s.samples;
        rises[k] = static_cast<std::uint64_t>(std::max<std::int64_t>(r, 0));
    }
    std::sort(rises.begin(), rises.end());

    // Rounds a session time to the nearest sample, held within [0, n - 1].
    auto nearest_sample = [&](double session_t) -> std::uint64_t {
        double x = std::round((session_t - spec.session_start_s) * tick);
        if (!(x > 0.0)) return 0;
        return std::min(static_cast<std::uint64_t>(x), n - 1);
    };
    std::vector<std::uint64_t> glitches, resets;
    for (double g : spec.counter_glitches_s) glitches.push_back(nearest_sample(g));
    for (double r : spec.counter_resets_s) resets.push_back(nearest_sample(r));
    std::sort(glitches.begin(), glitches.end());
    std::sort(resets.begin(), resets.end());
    std::vector<std::pair<std::uint64_t, std::int32_t>> incidents;
    for (const IncidentEvent& e : spec.incidents)
        incidents.push_back({nearest_sample(e.time_s), e.add});
    std::sort(incidents.begin(), incidents.end());

    // Official lap times: (motion time of the change, value).
    const DriveChannelSpec& last_lap_spec = spec.channels[idx(DriveChannel::LapLastLapTime)];
    std::vector<std::pair<double, double>> official;
    // The out-lap value is the whole motion time up to the first line, stall and pit lane
    // included. Each value appears official_delay_s after its crossing.
    for (std::size_t k = 0; k < n_cross; ++k) {
        if (k == 0 && !spec.official_out_lap) continue;
        double value = k == 0 ? crossing_motion[0] : spec.lap_times_s[k - 1];
        official.push_back({crossing_motion[k] + spec.official_delay_s, value});
    }

    // --- channel table ----------------------------------------------------
    const int fillers = std::max(spec.filler_channels, 0);
    std::array<IbtChannelId, k_drive_channel_count> ids{};
    std::array<bool, k_drive_channel_count> present{};
    std::vector<IbtChannelId> filler_ids;
    std::int32_t cursor = 0;
    // Aligns the offset to the type's size: cursor 5 and a 4-byte float give offset 8, and the
    // cursor moves to 12.
    auto place = [&](std::int32_t type) {
        std::int32_t size = static_cast<std::int32_t>(ibt_type_size(type));
        cursor = (cursor + size - 1) / size * size;
        std::int32_t at = cursor;
        cursor += size;
        return at;
    };
    int filler_done = 0;
    auto add_fillers = [&](int upto) {
        for (; filler_done < upto; ++filler_done) {
            char name[32];
            // Fillers are named Aux000, Aux001 and so on, in order.
            std::snprintf(name, sizeof name, "Aux%03d", filler_done);
            filler_ids.push_back(w.add_channel({.name = name,
                                                .type = ibt_type::k_float,
                                                .count = 1,
                                                .offset = place(ibt_type::k_float),
                                                .unit = "",
                                                .desc = "Auxiliary value"}));
        }
    };
    for (std::size_t c = 0; c < k_drive_channel_count; ++c) {
        // Before channel c, fillers·(c + 1)/(count + 1) fillers exist in total, which spreads them
        // evenly. They are placed even when the channel is absent, and the rest follow the last
        // channel.
        add_fillers(static_cast<int>(static_cast<long>(fillers) * static_cast<long>(c + 1) /
                                     static_cast<long>(k_drive_channel_count + 1)));
        const DriveChannelSpec& cs = spec.channels[c];
        present[c] = cs.present;
        if (!cs.present) continue;
        ids[c] = w.add_channel({.name = std::string(k_channel_info[c].name),
                                .type = cs.type,
                                .count = 1,
                                .offset = place(cs.type),
                                .unit = std::string(k_channel_info[c].unit),
                                .desc = std::string(k_channel_info[c].desc)});
    }
    add_fillers(fillers);

    // --- headers and session info -----------------------------------------
    w.header().tick_rate = spec.tick_rate;
    // Raw session bytes take precedence; otherwise the canonical YAML carries the track length and
    // stays UTF-8 only when session_text_utf8 is set.
    if (spec.session_info_bytes) {
        w.set_session_info(*spec.session_info_bytes);
    } else {
        CanonicalSession s = spec.session;
        s.track_length_km = L / 1000.0;
        const std::string text = canonical_session_yaml(s);
        w.set_session_info(spec.session_text_utf8 ? text : to_latin1(text));
    }
    w.disk().start_unix = spec.start_unix;
    w.disk().session_start_time_s = spec.session_start_s;
    // The session ends at the time of the last sample.
    w.disk().session_end_time_s = spec.session_start_s + static_cast<double>(n - 1) / tick;
    w.disk().lap_count = static_cast<std::int32_t>(n_cross);
    // The header field is 32-bit, so the count is capped at INT32_MAX.
    w.disk().record_count = static_cast<std::int32_t>(std::min<std::uint64_t>(n, INT32_MAX));

    // --- records ------------------------------------------------------------
    const double radius = L / (2.0 * std::numbers::pi);
    const double lat0 = spec.session.track_latitude_deg;
    const double lon0 = spec.session.track_longitude_deg;
    const double m_per_deg_lat = 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude.
    const double m_per_deg_lon = 111320.0 * std::cos(lat0 * std::numbers::pi / 180.0);
    const double session_num = spec.session_num;

    std::size_t phase = 0;
    std::size_t next_rise = 0, next_glitch = 0, next_reset = 0, next_incident = 0,
                next_official = 0;
    std::int64_t counter_offset = 0;
    std::int64_t incident_count = 0;
    double last_lap_value = spec.initial_last_lap_time_s;
    std::vector<std::pair<std::uint64_t, std::int64_t>> reset_offsets;  // for the truth

    // One record buffer, fillers set once; every standard value is
    // rewritten for each record.
    const std::size_t record_len = w.record_len();
    std::vector<std::uint8_t> record(record_len, 0);
    // Fillers hold 0.25, 0.5 and so on in every record, and absent channels leave their bytes at
    // zero.
    for (std::size_t f = 0; f < filler_ids.size(); ++f)
        encode(record.data() + w.channel_offset(filler_ids[f]), ibt_type::k_float,
               0.25 * static_cast<double>(f + 1));
    std::array<std::int32_t, k_drive_channel_count> offsets{};
    for (std::size_t c = 0; c < k_drive_channel_count; ++c)
        if (present[c]) offsets[c] = w.channel_offset(ids[c]);
    auto put = [&](DriveChannel c, double value) {
        std::size_t k = idx(c);
        if (present[k]) encode(record.data() + offsets[k], spec.channels[k].type, value);
    };

    for (std::uint64_t i = 0; i < n; ++i) {
        const double tm = static_cast<double>(i) / tick;  // motion time
        const double ts = spec.session_start_s + tm;      // session time as driven
        while (phase + 1 < phases.size() && tm >= phases[phase].t1) ++phase;
        const Phase& ph = phases[phase];

        Motion m;
        switch (ph.kind) {
            case PhaseKind::Stall:
                m.pct = spec.start_pct;
                m.surface = k_surface_in_stall;
                m.pit_road = true;
                break;
            case PhaseKind::PitLane: {
                double dt = tm - ph.t0;
                double d;
                if (dt < pit_t_acc) {
                    d = 0.5 * spec.pit_accel_ms2 * dt * dt;
                    m.speed = spec.pit_accel_ms2 * dt;
                    m.accel = spec.pit_accel_ms2;
                } else {
                    d = pit_d_acc + spec.pit_speed_ms * (dt - pit_t_acc);
                    m.speed = spec.pit_speed_ms;
                }
                // The pit lane runs forward from the stall position.
                m.pct = spec.start_pct + d / L;
                m.surface = k_surface_pit_road;
                m.pit_road = true;
                break;
            }
            case PhaseKind::Track: {
                const PaceShape& shape = shapes[ph.lap];
                double u = ph.u0 + (tm - ph.t0) / ph.pace_s;
                // u stays just below 1, because p_at(1) returns 1, which would read as the start
                // of the next lap.
                u = std::clamp(u, 0.0, std::nextafter(1.0, 0.0));
                m.pct = shape.p_at(u);
                double s = shape.relative_speed(m.pct);
                m.speed = ph.top_speed * s;
                // dv/dt = top·ds/dp·dp/dt, with dp/dt = top·s/L.
                m.accel = ph.top_speed * ph.top_speed * s * shape.slope(m.pct) / L;
                m.curvature = shape.curvature(m.pct);
                break;
            }
        }

        // Lap counter.
        while (next_rise < rises.size() && rises[next_rise] <= i) ++next_rise;
        std::int64_t counter = spec.first_lap_number + static_cast<std::int64_t>(next_rise);
        // A reset sets the offset to minus the raw count, so the counter reads 0 there and keeps
        // counting from that point: 5 becomes 0, and the next rise gives 1. Each later reset
        // zeroes it again.
        while (next_reset < resets.size() && resets[next_reset] <= i) {
            counter_offset = -counter;
            reset_offsets.push_back({resets[next_reset], counter_offset});
            ++next_reset;
        }
        counter += counter_offset;
        while (next_glitch < glitches.size() && glitches[next_glitch] < i) ++next_glitch;
        if (next_glitch < glitches.size() && glitches[next_glitch] == i) counter -= 1;

        while (next_incident < incidents.size() && incidents[next_incident].first <= i)
            incident_count += incidents[next_incident++].second;
        while (next_official < official.size() && official[next_official].first <= tm)
            last_lap_value = official[next_official++].second;

        double surface = m.surface;
        bool on_track = true;
        // Windows use session time, and not_in_world wins over off_track; only not_in_world clears
        // IsOnTrack.
        if (in_window(spec.not_in_world, ts)) {
            surface = k_surface_not_in_world;
            on_track = false;
        } else if (in_window(spec.off_track, ts)) {
            surface = k_surface_off_track;
        }
        bool nan_pos = in_window(spec.nan_position, ts);
        bool nan_time = in_window(spec.nan_session_time, ts);

        // Driver inputs and engine.
        double throttle = 0.0, brake = 0.0, gear = 0.0, rpm = 900.0;
        if (m.speed > 0.0) {
            if (m.accel < -0.5) {
                // Braking at 14 m/s² or harder is full pedal.
                brake = std::min(1.0, -m.accel / 14.0);
            } else if (m.accel > 0.3 || ph.kind != PhaseKind::Track ||
                       shapes[ph.lap].relative_speed(m.pct) > 0.995) {
                throttle = ph.kind == PhaseKind::PitLane && m.accel == 0.0 ? 0.35 : 1.0;
            } else {
                throttle = 0.6;
            }
            // Gears change every 13 m/s, and rpm climbs through each band: at 30 m/s the car is in
            // gear 3 at 2500 + 5000·4/13 ≈ 4038.
            int g = std::clamp(1 + static_cast<int>(m.speed / 13.0), 1, 6);
            gear = g;
            rpm = std::min(7500.0, 2500.0 + 5000.0 * (m.speed - 13.0 * (g - 1)) / 13.0);
        }
        double angle = 2.0 * std::numbers::pi * m.pct;
        // The pit road runs on a circle 12 m inside the track, and the point at fraction 0 lies at
        // the reference coordinates.
        double r = m.pit_road ? radius - 12.0 : radius;
        double x = r * std::sin(angle);
        double y = radius - r * std::cos(angle);

        const double nan = std::numeric_limits<double>::quiet_NaN();
        put(DriveChannel::SessionTime, nan_time ? nan : ts);
        put(DriveChannel::Lap, static_cast<double>(counter));
        put(DriveChannel::SessionNum, session_num);
        put(DriveChannel::LapDistPct, nan_pos ? nan : m.pct);
        put(DriveChannel::LapDist, nan_pos ? nan : m.pct * L);
        put(DriveChannel::Speed, m.speed);
        put(DriveChannel::Throttle, throttle);
        put(DriveChannel::Brake, brake);
        put(DriveChannel::SteeringWheelAngle, m.curvature * 2.6 * 14.0);
        put(DriveChannel::Gear, gear);
        put(DriveChannel::RPM, rpm);
        put(DriveChannel::Lat, lat0 + y / m_per_deg_lat);
        put(DriveChannel::Lon, lon0 + x / m_per_deg_lon);
        // Centripetal acceleration: v²·κ.
        put(DriveChannel::LatAccel, m.speed * m.speed * m.curvature);
        put(DriveChannel::LongAccel, m.accel);
        put(DriveChannel::IsOnTrack, on_track ? 1.0 : 0.0);
        put(DriveChannel::OnPitRoad, m.pit_road ? 1.0 : 0.0);
        put(DriveChannel::PlayerTrackSurface, surface);
        put(DriveChannel::PlayerCarMyIncidentCount, static_cast<double>(incident_count));
        put(DriveChannel::LapLastLapTime, last_lap_value);
        // The sink receives the same buffer every time and must copy it before returning, because
        // the next sample overwrites it.
        sink(record.data(), record_len, i, n);
    }

    // --- truth --------------------------------------------------------------
    DriveTruth truth;
    truth.record_count = n;
    auto session_time_of = [&](std::uint64_t i) {
        return spec.session_start_s + static_cast<double>(i) / tick;
    };
    for (std::size_t k = 0; k < n_cross; ++k)
        truth.crossings.push_back({spec.session_start_s + crossing_motion[k], wraps[k]});
    const double last_motion = static_cast<double>(n - 1) / tick;
    // The counter as driven through unshifted wraps and resets, without shifts or glitches.
    auto number_at = [&](std::uint64_t i) {
        std::int64_t passed = 0;
        for (std::uint64_t wr : wraps)
            if (wr <= i) ++passed;
        std::int64_t offset = 0;
        for (const auto& [at, off] : reset_offsets)
            if (at <= i) offset = off;
        return static_cast<std::int32_t>(spec.first_lap_number + passed + offset);
    };
    // n_cross crossings give n_cross + 1 laps: before the first line, between lines, and after the
    // last.
    for (std::size_t k = 0; k <= n_cross; ++k) {
        DriveLap lap;
        lap.first_sample = k == 0 ? 0 : wraps[k - 1];
        if (k < n_cross) {
            // A crossing at sample 0 leaves the first lap with no samples.
            if (wraps[k] == 0) continue;  // no sample before the line
            lap.last_sample = wraps[k] - 1;
        } else {
            lap.last_sample = n - 1;
        }
        if (lap.last_sample < lap.first_sample) continue;
        lap.number = number_at(lap.first_sample);
        lap.starts_at_line = k > 0;
        lap.ends_at_line = k < n_cross;
        lap.from_pit_stall = k == 0 && spec.pit_start;
        lap.start_time_s =
            lap.starts_at_line ? truth.crossings[k - 1].time_s : session_time_of(lap.first_sample);
        lap.end_time_s =
            lap.ends_at_line ? truth.crossings[k].time_s : session_time_of(lap.last_sample);
        // Only a lap from line to line has a driven lap time.
        if (lap.starts_at_line && lap.ends_at_line) lap.lap_time_s = spec.lap_times_s[k - 1];
        // An official time is given only when the channel exists and the value appears before the
        // last sample; it reads as the channel's type stores it.
        if (lap.ends_at_line && last_lap_spec.present && (k > 0 || spec.official_out_lap) &&
            crossing_motion[k] + spec.official_delay_s <= last_motion) {
            double value = k == 0 ? crossing_motion[0] : spec.lap_times_s[k - 1];
            lap.official_time_s = stored_value(last_lap_spec.type, value);
        }
        truth.laps.push_back(lap);
    }
    return truth;
}

}  // namespace

DriveTruth write_drive(const DriveSpec& spec, IbtWriter& w) {
    return generate(
        spec, w,
        [&w](const std::uint8_t* record, std::size_t len, std::uint64_t i, std::uint64_t n) {
            // The record count is known at the first record, so space for all records is reserved
            // once.
            if (i == 0) w.reserve_records(n);
            w.append_raw(std::string_view(reinterpret_cast<const char*>(record), len));
        });
}

Drive make_drive(const DriveSpec& spec) {
    // The writer describes everything before the records; the records go
    // straight behind that prefix, so the big record area is written once.
    IbtWriter w;
    Drive d;
    bool started = false;
    d.truth = generate(
        spec, w,
        [&](const std::uint8_t* record, std::size_t len, std::uint64_t i, std::uint64_t n) {
            if (i == 0) {
                // generate fills the header before the first record, so the prefix built here
                // already holds the final channel table and counts.
                d.bytes = w.build();
                d.bytes.reserve(d.bytes.size() + n * len);
                started = true;
            }
            d.bytes.insert(d.bytes.end(), record, record + len);
        });
    if (!started) d.bytes = w.build();
    return d;
}

DriveTruth write_drive_file(const DriveSpec& spec, const std::filesystem::path& path) {
    Drive d = make_drive(spec);
    write_bytes_file(path, d.bytes);
    return d.truth;
}

DriveSpec hour_drive_spec() {
    DriveSpec spec;
    spec.filler_channels = 230;
    // 216,000 samples: the last one is taken at motion time 215999 / 60.
    spec.duration_s = 215999.0 / 60.0;
    // Full laps of about 90 s with varying paces, scaled so that the last
    // line is crossed 60 s before the end.
    spec.lap_times_s.clear();
    // With no full laps the plan holds only the first and last laps, and the first crossing
    // depends only on the start and the first-lap pace.
    const double first_line = plan_motion(spec).crossing_motion.front();
    const double span = spec.duration_s - 60.0 - first_line;
    std::vector<double> paces;
    double sum = 0.0;
    // Paces are added while another 90 s still fits in the span.
    for (int k = 0; sum + 90.0 <= span; ++k) {
        paces.push_back(90.0 + 1.5 * std::sin(0.7 * k) + 0.25 * (k % 3));
        sum += paces.back();
    }
    // Scaling makes the paces sum exactly to the span: a span of 3400 and a sum of 3330 multiply
    // each pace by about 1.021.
    for (double p : paces) spec.lap_times_s.push_back(p * span / sum);
    return spec;
}

}  // namespace qel
