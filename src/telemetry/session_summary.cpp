/*
 * Builds one SessionInfo from a recording's headers and its read session-info text.
 * first_session_num finds the SessionNum channel and reads only its element in the first record,
 * converting any channel type to i32. session_header_values bundles that value with the start
 * time, tick rate and session times from the headers. build_session_info takes the warning
 * language from the shared setting, and build_session_info_in takes it as an argument; both end in
 * assemble_session_info, which maps each optional read value to its field and turns absent ones
 * into empty text or 0.
 */
#include "telemetry/session_summary.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "telemetry/ibt_file.h"

namespace qel {

namespace {

// A value read from the text that falls outside i32 is treated as not given rather than wrapped.
bool in_i32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

// Keeps the cast in range: NaN gives 0 and values at or beyond the bounds clamp, e.g. 3.0e9 gives
// 2147483647 and -7.9 gives -7.
std::int32_t saturating_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);  // truncates toward zero
}

// Copies the bytes, so p need not be aligned; the static_assert limits the build to little-endian
// hosts, where native order already matches the order the name promises.
template <class T>
T load_le(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    static_assert(std::endian::native == std::endian::little);
    return value;
}

}  // namespace

std::optional<std::int32_t> first_session_num(const IbtFile& file) {
    const Channel* channel = find_channel(file.channel_table, "SessionNum");
    if (channel == nullptr) return std::nullopt;
    const std::uint64_t file_len = file.bytes.size();
    const std::uint64_t buf_len = file.buf_len;
    const std::uint64_t buf_offset = file.buf_offset;
    // The whole first record must lie inside the file; the check subtracts instead of adding, so
    // offset plus length cannot overflow.
    if (buf_len == 0 || buf_offset > file_len || file_len - buf_offset < buf_len) {
        return std::nullopt;
    }
    if (channel->count == 0) return std::nullopt;
    const std::uint64_t size = channel_type_size(channel->ty);
    // The element must fit in the record, e.g. buf_len 100, offset 98 and a 4-byte Int give 100 -
    // 98 = 2 < 4, so none.
    if (channel->offset > buf_len || buf_len - channel->offset < size) return std::nullopt;

    // Only the element itself is read; a failed read is kept in the file.
    std::uint8_t p[8];
    auto read = file.bytes.read_at(buf_offset + channel->offset, std::span<std::uint8_t>(p, size));
    if (!read.ok() || read.value() < size) return std::nullopt;
    switch (channel->ty) {
        // The byte is unsigned here, so 0xFF gives 255, not -1.
        case ChannelType::Char: return static_cast<std::int32_t>(p[0]);
        case ChannelType::Bool: return p[0] != 0 ? 1 : 0;
        case ChannelType::Int: return load_le<std::int32_t>(p);
        // The bit pattern is kept unchanged, so 0x80000000 becomes the i32 minimum.
        case ChannelType::BitField: return std::bit_cast<std::int32_t>(load_le<std::uint32_t>(p));
        case ChannelType::Float: return saturating_i32(load_le<float>(p));
        case ChannelType::Double: return saturating_i32(load_le<double>(p));
    }
    return std::nullopt;
}

SessionHeaderValues session_header_values(const IbtFile& file) {
    return SessionHeaderValues{first_session_num(file), file.disk_sub_header.start_unix,
                               file.header.tick_rate, file.disk_sub_header.session_start_time_s,
                               file.disk_sub_header.session_end_time_s};
}

SessionInfo build_session_info(ParsedSessionYaml parsed, const SessionHeaderValues& header) {
    return build_session_info_in(std::move(parsed), header, shared_language_value());
}

SessionInfo build_session_info_in(ParsedSessionYaml parsed, const SessionHeaderValues& header,
                                  Language lang) {
    std::optional<std::string> warning;
    // Only the chosen language's text is kept; the other is dropped with `parsed`.
    if (parsed.warning)
        warning = std::move(lang == Language::Pl ? parsed.warning->pl : parsed.warning->en);
    return assemble_session_info(std::move(parsed.yaml), header, std::move(warning));
}

SessionInfo assemble_session_info(SessionYaml y, const SessionHeaderValues& header,
                                  std::optional<std::string> yaml_warning) {
    SessionInfo info;
    info.track.id = y.track_id.value_or(0);
    info.track.name = std::move(y.track_name).value_or("");
    info.track.display_name = std::move(y.track_display_name).value_or("");
    info.track.config_name = std::move(y.track_config_name).value_or("");
    info.track.length_m = y.track_length_m.value_or(0.0);
    info.track.latitude_deg = y.track_latitude.value_or(0.0);
    info.track.longitude_deg = y.track_longitude.value_or(0.0);
    info.track.sector_starts_pct = std::move(y.sector_starts_pct);

    info.car.screen_name = std::move(y.car_screen_name).value_or("");
    info.car.path = std::move(y.car_path).value_or("");
    info.car.redline_rpm = y.driver_car_red_line.value_or(0.0);
    // A gear count outside i32 becomes 0 instead of being truncated.
    info.car.forward_gears = y.driver_car_gear_num_forward && in_i32(*y.driver_car_gear_num_forward)
                                 ? static_cast<std::int32_t>(*y.driver_car_gear_num_forward)
                                 : 0;
    info.car.setup_name = std::move(y.driver_setup_name).value_or("");

    info.driver_name = std::move(y.user_name).value_or("");
    info.start_unix = header.start_unix;
    info.tick_rate = header.tick_rate;
    info.session_start_time_s = header.session_start_time_s;
    info.session_end_time_s = header.session_end_time_s;
    info.session_id = y.session_id.value_or(0);
    info.subsession_id = y.sub_session_id.value_or(0);
    // The text wins over the record, e.g. CurrentSessionNum 2 and a first-record SessionNum of 0
    // give 2; an absent or out-of-range CurrentSessionNum falls back to the record value, then to
    // 0.
    if (y.current_session_num && in_i32(*y.current_session_num)) {
        info.session_num = static_cast<std::int32_t>(*y.current_session_num);
    } else {
        info.session_num = header.record_session_num.value_or(0);
    }
    info.event_type = std::move(y.event_type).value_or("");
    info.category = std::move(y.category).value_or("");
    info.sessions = std::move(y.sessions);
    info.car_id = y.car_id.value_or(0);
    // Kept optional so that a track with zero turns stays distinct from one with no turn count.
    info.track_num_turns = y.track_num_turns;
    info.yaml_warning = std::move(yaml_warning);
    return info;
}

}  // namespace qel
