// Labels that show recordings to people instead of identifiers: the track
// ("Spa (Endurance)", else "track #14"), the car ("Mazda MX-5 (mx5
// mx52016)", else "unknown car") and the session (its kind from the session
// list or the event type, else "session"), each in English or Polish.
//
// The local time of a recording is not stored anywhere; it is guessed from
// the recording's file name, which ends with the local wall-clock time of its
// start ("..._2024-03-09_14-05-59.ibt"). The guess is the nearest multiple of
// 15 minutes to (wall clock read as UTC) - start_unix, accepted only when the
// difference lies within 60 s of it and the offset within 14 hours.
//
// Every function is pure: it reads its arguments and returns a new value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/exclusion_list.h"
#include "library/index_file.h"
#include "model/bilingual.h"
#include "telemetry/session_info.h"

namespace qel {

// display_name (else name), with "(config)" after it when there is one;
// "track #id" / "tor #id" when all three are empty.
std::string track_label(const TrackInfo& track, Language lang);

// name_with_detail of screen name and path; "unknown car" / "nieznane auto"
// when both are empty.
std::string car_label(const CarInfo& car, Language lang);

// The label of the session entry numbered session_num; else the kind (or the
// trimmed text) of event_type; else "session" / "sesja".
std::string session_label(const SessionInfo& session, Language lang);

// "{date and time}, {session label}": local time with a known offset, else UTC
// followed by " UTC".
std::string date_session_label(std::int64_t start_unix, std::optional<std::int64_t> offset_s,
                               const SessionInfo& session, Language lang);

// The exclusion of a source's recording at `excluded_unix`, labelled
// "{date, session} — {track} — {car}" with the local time guessed from the
// source's file name.
Exclusion make_exclusion(const SourceRecord& source, std::int64_t excluded_unix, Language lang);

// The offset of local time from UTC, from a recording's file name (the last
// component of `path`) and its start in unix seconds; none when the name
// holds no time stamp or the guess is not accepted.
std::optional<std::int64_t> guess_local_offset(const std::filesystem::path& path,
                                               std::int64_t start_unix);

// The acceptance rule alone: the multiple of 900 nearest to `difference`
// (wall clock minus start) when it lies within 60 s and within 50,400 s of 0.
std::optional<std::int64_t> local_offset_of_difference(std::int64_t difference);

// x rounded to the nearest integer, halves away from zero, saturating at the
// i64 range; NaN gives 0.
std::int64_t round_to_i64_saturating(double x);

}  // namespace qel
