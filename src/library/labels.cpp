/*
 * Turns a recording's session data into readable English or Polish labels for its track, car and
 * session, and joins them into an Exclusion record. make_exclusion drives the chain. It calls
 * guess_local_offset on the source path, and its result picks local time or UTC in
 * date_session_label. guess_local_offset subtracts the session start from the time stamp in the
 * file name, and local_offset_of_difference decides whether that gap is a plausible offset.
 * round_to_i64_saturating keeps the double-to-integer step defined for any input.
 */
#include "library/labels.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "library/date_time.h"
#include "library/lap_id.h"
#include "library/session_kind.h"
#include "model/text.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// The offset grid is 15 minutes, a recording may start up to one minute off it, and offsets stop
// at 14 hours either way.
constexpr std::int64_t k_offset_step_s = 900;
constexpr std::int64_t k_offset_slack_s = 60;
constexpr std::int64_t k_offset_max_s = 50400;

}  // namespace

std::string track_label(const TrackInfo& track, Language lang) {
    // An empty display_name falls back to name, and config_name still takes precedence over the
    // plain base.
    const std::string& base = track.display_name.empty() ? track.name : track.display_name;
    if (!track.config_name.empty()) return base + " (" + track.config_name + ")";
    if (!base.empty()) return base;
    // Reached only when config, display name and name are all empty; for example id 14 in Polish
    // gives "tor #14".
    return (lang == Language::Pl ? "tor #" : "track #") + std::to_string(track.id);
}

std::string car_label(const CarInfo& car, Language lang) {
    std::string label = name_with_detail(car.screen_name, car.path);
    if (!label.empty()) return label;
    return lang == Language::Pl ? "nieznane auto" : "unknown car";
}

std::string session_label(const SessionInfo& session, Language lang) {
    // The first entry whose num matches wins, so later duplicates are never used.
    for (const SessionEntry& entry : session.sessions)
        if (entry.num == session.session_num) return session_entry_label(entry, lang);
    const std::string_view event = trim_white_space(session.event_type);
    if (!event.empty()) {
        // A recognised event kind is shown in the requested language; unrecognised text is shown
        // trimmed but untranslated.
        if (const SessionTypeGroup* group = session_type_group(event))
            return std::string(group->name_in(lang));
        return std::string(event);
    }
    return lang == Language::Pl ? "sesja" : "session";
}

std::string date_session_label(std::int64_t start_unix, std::optional<std::int64_t> offset_s,
                               const SessionInfo& session, Language lang) {
    return format_date_time_or_utc(start_unix, offset_s) + ", " + session_label(session, lang);
}

Exclusion make_exclusion(const SourceRecord& source, std::int64_t excluded_unix, Language lang) {
    const SessionInfo& session = source.session;
    // An empty optional here makes date_session_label print UTC with a " UTC" suffix.
    const std::optional<std::int64_t> offset =
        guess_local_offset(path_of(source.path), session.start_unix);
    Exclusion exclusion;
    exclusion.recording = recording_id(session);
    exclusion.path = path_of(source.path);
    exclusion.label = date_session_label(session.start_unix, offset, session, lang) + " — " +
                      track_label(session.track, lang) + " — " + car_label(session.car, lang);
    exclusion.excluded_unix = excluded_unix;
    return exclusion;
}

std::int64_t round_to_i64_saturating(double x) {
    // NaN has no integer to round to, so it maps to 0 before std::round could carry it into an
    // undefined cast.
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    // -2^63 is exact in a double; 2^63 is the first value beyond the range.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself converts exactly, so returning min here gives the same value as the cast would.
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> local_offset_of_difference(std::int64_t difference) {
    const double steps_exact =
        static_cast<double>(difference) / static_cast<double>(k_offset_step_s);
    // For example, difference 3605 gives 4.0056 and rounds to 4, and 19800 gives exactly 22.
    const std::int64_t steps = round_to_i64_saturating(steps_exact);
    // 128-bit arithmetic: neither the product nor the distance can overflow.
    const __int128 candidate = static_cast<__int128>(steps) * k_offset_step_s;
    const __int128 distance = static_cast<__int128>(difference) - candidate;
    // With 3605, the candidate 3600 lies 5 s away and is accepted; with 3700 it lies 100 s away
    // and the guess is rejected.
    if (distance > k_offset_slack_s || distance < -k_offset_slack_s) return std::nullopt;
    // With 51300, the nearest multiple is 51300 itself, but it exceeds 14 hours and is refused.
    if (candidate > k_offset_max_s || candidate < -k_offset_max_s) return std::nullopt;
    return static_cast<std::int64_t>(candidate);
}

std::optional<std::int64_t> guess_local_offset(const std::filesystem::path& path,
                                               std::int64_t start_unix) {
    const std::optional<std::string> name = path_utf8(path.filename());
    if (!name || name->empty()) return std::nullopt;
    const std::optional<std::int64_t> stamp = file_name_timestamp(*name);
    if (!stamp) return std::nullopt;
    std::int64_t difference = 0;
    // A stamp and start far enough apart to overflow int64 cannot be a real offset, so no guess is
    // made.
    if (__builtin_sub_overflow(*stamp, start_unix, &difference)) return std::nullopt;
    return local_offset_of_difference(difference);
}

}  // namespace qel
