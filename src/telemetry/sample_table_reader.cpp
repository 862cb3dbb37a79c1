/*
 * Converts the records of a recording into the columnar sample table. read_sample_table resolves
 * the three required channels and the optional ones once, into Sources holding each channel's type
 * and element-0 offset. It then walks the RecordSource in order, converting one row per record. A
 * channel that is absent, empty or outside a given record leaves that cell at its default. The
 * walk stops at the first record the source cannot give, and the table is cut to the rows written.
 */
#include "telemetry/sample_table_reader.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/memory.h"

namespace qel {

namespace {

// Copies sizeof(T) bytes in the machine's byte order; memcpy allows any alignment, and channel
// offsets inside a record need not be aligned.
template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Where element 0 of one source channel lies, resolved once per table.
struct Source {
    bool present = false;  // channel found, with at least one element
    ChannelType ty = ChannelType::Char;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;  // offset + element size

    // Stays absent for a null channel, a zero count, or an offset so large that adding the element
    // size wraps; fits() then fails for every record.
    explicit Source(const Channel* c) {
        if (c == nullptr || c->count < 1) return;
        std::uint64_t size = channel_type_size(c->ty);
        if (__builtin_add_overflow(c->offset, size, &end)) return;  // can never fit
        present = true;
        ty = c->ty;
        offset = c->offset;
    }

    // Checked per record against that record's own length, e.g. a Float at offset 100 has end 104:
    // it fits a 104-byte record, not a 103-byte one.
    bool fits(std::size_t record_len) const { return present && end <= record_len; }
};

// Float and Double to i32: NaN -> 0, truncation toward zero, saturation.
std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    // The range tests keep the cast defined: 3.9 gives 3, -3.9 gives -3, 3e9 gives INT32_MAX, -3e9
    // gives INT32_MIN.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

double to_f64(ChannelType ty, const std::uint8_t* p) {
    double v;
    switch (ty) {
        case ChannelType::Char: return *p;
        case ChannelType::Bool: return *p != 0 ? 1.0 : 0.0;
        case ChannelType::Int: return load<std::int32_t>(p);
        case ChannelType::BitField: return load<std::uint32_t>(p);
        case ChannelType::Float: v = load<float>(p); break;
        case ChannelType::Double: v = load<double>(p); break;
        default: return canonical_nan();
    }
    // Any NaN payload becomes the one canonical NaN of the columns.
    return std::isnan(v) ? canonical_nan() : v;
}

std::int32_t to_i32(ChannelType ty, const std::uint8_t* p) {
    switch (ty) {
        case ChannelType::Char: return *p;
        case ChannelType::Bool: return *p != 0 ? 1 : 0;
        case ChannelType::Int: return load<std::int32_t>(p);
        // The 32 bits are reinterpreted, so 0xFFFFFFFF becomes -1 rather than saturating.
        case ChannelType::BitField: return std::bit_cast<std::int32_t>(load<std::uint32_t>(p));
        case ChannelType::Float: return saturate_i32(load<float>(p));
        case ChannelType::Double: return saturate_i32(load<double>(p));
    }
    return 0;
}

bool to_bool(ChannelType ty, const std::uint8_t* p) {
    switch (ty) {
        case ChannelType::Char:
        case ChannelType::Bool: return *p != 0;
        case ChannelType::Int:
        case ChannelType::BitField: return load<std::uint32_t>(p) != 0;
        case ChannelType::Float: return load<float>(p) != 0.0f;  // NaN is true
        case ChannelType::Double: return load<double>(p) != 0.0;
    }
    return false;
}

// The simulator's location code plus one when it is -1..3, else 5. A
// non-finite float is no location at all and gives 5 as well (were NaN
// taken as 0 it would read as "off track").
std::uint8_t to_track_surface(ChannelType ty, const std::uint8_t* p) {
    if (ty == ChannelType::Float && !std::isfinite(load<float>(p))) return 5;
    if (ty == ChannelType::Double && !std::isfinite(load<double>(p))) return 5;
    // Adding 1 in unsigned arithmetic never overflows: -1 wraps to 0, code 3 gives 4, code 4 gives
    // 5, and -2 becomes 0xFFFFFFFF, so 5.
    std::uint32_t w = static_cast<std::uint32_t>(to_i32(ty, p)) + 1u;
    return w < 5u ? static_cast<std::uint8_t>(w) : std::uint8_t{5};
}

}  // namespace

const Channel* find_optional_channel(const ChannelTable& table, std::string_view name,
                                     std::vector<std::string>& missing) {
    const Channel* c = find_channel(table, name);
    if (c == nullptr) missing.emplace_back(name);
    return c;
}

Result<SampleTable, IbtError> read_sample_table(const ChannelTable& table,
                                                const RecordSource& records) {
    // The required channels are checked in this order, so when several are missing only the first
    // is reported.
    const Channel* session_time = find_channel(table, "SessionTime");
    if (session_time == nullptr) return Err{IbtError::MissingChannel{"SessionTime"}};
    const Channel* lap = find_channel(table, "Lap");
    if (lap == nullptr) return Err{IbtError::MissingChannel{"Lap"}};
    const Channel* lap_dist_pct = find_channel(table, "LapDistPct");
    if (lap_dist_pct == nullptr) return Err{IbtError::MissingChannel{"LapDistPct"}};

    std::vector<std::string> missing;
    // Each call appends an absent name to `missing`, so the order of the calls below is the order
    // of missing_channels.
    auto opt = [&](std::string_view name) {
        return Source(find_optional_channel(table, name, missing));
    };
    const Source s_session_time(session_time), s_lap(lap), s_lap_dist_pct(lap_dist_pct);
    const Source s_session_num = opt("SessionNum");
    const Source s_lap_dist = opt("LapDist");
    const Source s_speed = opt("Speed");
    const Source s_throttle = opt("Throttle");
    const Source s_brake = opt("Brake");
    const Source s_steering = opt("SteeringWheelAngle");
    const Source s_gear = opt("Gear");
    const Source s_rpm = opt("RPM");
    const Source s_lat = opt("Lat");
    const Source s_lon = opt("Lon");
    const Source s_lat_accel = opt("LatAccel");
    const Source s_long_accel = opt("LongAccel");
    const Source s_is_on_track = opt("IsOnTrack");
    const Source s_on_pit_road = opt("OnPitRoad");
    const Source s_track_surface = opt("PlayerTrackSurface");
    const Source s_incidents = opt("PlayerCarMyIncidentCount");
    const Source s_last_lap_time = opt("LapLastLapTime");

    const std::uint64_t n = records.record_count();
    // Columns are written by record number below, so the table is made for all n declared records
    // before the walk.
    SampleTable t = new_sample_table(n, prefault_for_write);
    std::uint64_t read = 0;
    for (; read < n; ++read) {
        const std::optional<ByteView> rec = records.record(read);
        // A record the source cannot give ends the walk; `read` is then the number of rows
        // written.
        if (!rec) break;
        const std::uint8_t* d = rec->data();
        const std::size_t len = rec->size();
        const std::uint64_t i = read;
        // The helpers capture this record's bytes and row, and write only when the channel lies
        // wholly inside the record.
        auto f64 = [&](const Source& s, std::vector<double>& col) {
            if (s.fits(len)) col[i] = to_f64(s.ty, d + s.offset);
        };
        auto i32 = [&](const Source& s, std::vector<std::int32_t>& col) {
            if (s.fits(len)) col[i] = to_i32(s.ty, d + s.offset);
        };
        auto boolean = [&](const Source& s, std::vector<bool>& col) {
            if (s.fits(len)) col[i] = to_bool(s.ty, d + s.offset);
        };
        f64(s_session_time, t.session_time_s);
        i32(s_lap, t.lap);
        i32(s_session_num, t.session_num);
        f64(s_lap_dist_pct, t.lap_dist_pct);
        f64(s_lap_dist, t.lap_dist_m);
        f64(s_speed, t.speed_ms);
        f64(s_throttle, t.throttle);
        f64(s_brake, t.brake);
        f64(s_steering, t.steering_rad);
        i32(s_gear, t.gear);
        f64(s_rpm, t.rpm);
        f64(s_lat, t.lat_deg);
        f64(s_lon, t.lon_deg);
        f64(s_lat_accel, t.lat_accel_ms2);
        f64(s_long_accel, t.long_accel_ms2);
        boolean(s_is_on_track, t.is_on_track);
        boolean(s_on_pit_road, t.on_pit_road);
        // Written directly because its column takes the five-way location code of to_track_surface
        // rather than a plain conversion.
        if (s_track_surface.fits(len))
            t.track_surface[i] = to_track_surface(s_track_surface.ty, d + s_track_surface.offset);
        i32(s_incidents, t.incident_count);
        f64(s_last_lap_time, t.lap_last_lap_time_s);
    }
    // Drops rows never written: with n = 1000 and record 600 missing, the table keeps rows 0..599.
    truncate_sample_table(t, read);
    t.missing_channels = std::move(missing);
    return t;
}

// The stream borrows `file` only for this call; a failed read is left in file.bytes for the caller
// to check.
Result<SampleTable, IbtError> read_ibt_samples(const IbtFile& file) {
    const IbtRecordStream records(file);
    return read_sample_table(file.channel_table, records);
}

}  // namespace qel
