// Recording and lap identifiers: texts that depend only on what a recording
// says about itself, never on its path, so copies of one recording share them.
//
//   recording hash  8 lower-case hex digits: the upper 32 bits of FNV-1a (64)
//                   over "{track.id}\n{track.config_name}\n{car.path}\n
//                   {session_id}\n{subsession_id}\n{session_num}"
//   recording id    "{start_unix}-{hash}"
//   lap id          "{start_unix}-{number}-{occurrence}-{hash}"
//
// A lap id names the lap everywhere in the library: the .lap header, the file
// name laps/<id>.lap and the key in index.json. It holds only ASCII letters,
// digits and hyphens and is at most 52 characters long.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/lap_record.h"
#include "telemetry/session_info.h"

namespace qel {

std::string recording_hash(const SessionInfo& session);
std::string recording_id(const SessionInfo& session);
std::string lap_id(const SessionInfo& session, const LapRecord& lap);

// The recording id of a well-formed lap id ("{start}-{number}-{occurrence}-
// {hash}", 1 to 128 bytes of ASCII letters, digits and hyphens, numbers in
// range); none otherwise. The start time comes back in its shortest form, the
// hash exactly as written.
std::optional<std::string> recording_id_of_lap_id(std::string_view text);

}  // namespace qel
