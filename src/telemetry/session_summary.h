// The session summary of one recording (SessionInfo, session_info.h), built
// right after the file is parsed from three sources:
//
//   ParsedSessionYaml      the session-info text as read (session_yaml.h)
//   SessionHeaderValues    a few header values of the file, copied unchanged
//   first_session_num      the SessionNum channel in the first record
//
// Callers: parse the file, `parse_session_yaml(file.session_info_text)`,
// `first_session_num(file)`, then `build_session_info` with both. Values the
// text does not give become the empty text or 0; `session_num` comes from the
// text's CurrentSessionNum when it is present and fits in i32, else from the
// first record, else 0. A fallback warning is kept in one language, chosen
// when the summary is built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/bilingual.h"
#include "telemetry/session_info.h"
#include "telemetry/session_values.h"
#include "telemetry/session_yaml.h"

namespace qel {

struct IbtFile;

// The header values `build_session_info` takes besides the parsed text.
struct SessionHeaderValues {
    std::optional<std::int32_t> record_session_num;  // first_session_num of the file
    std::int64_t start_unix = 0;                     // disk sub-header
    std::int32_t tick_rate = 0;                      // main header
    double session_start_time_s = 0;                 // disk sub-header
    double session_end_time_s = 0;                   // disk sub-header

    bool operator==(const SessionHeaderValues&) const = default;
};

// The header values of a parsed file, with `record_session_num` from
// `first_session_num`.
SessionHeaderValues session_header_values(const IbtFile& file);

// The SessionNum channel's value in record 0 as i32 (floats truncated toward
// zero and saturated, NaN 0); none without the channel, a whole record or an
// element inside it, or when reading the element fails (the failure is kept
// in `file.bytes`).
std::optional<std::int32_t> first_session_num(const IbtFile& file);

// The summary; the warning is kept in the language of `shared_language`.
SessionInfo build_session_info(ParsedSessionYaml parsed, const SessionHeaderValues& header);
// The same with the warning's language given.
SessionInfo build_session_info_in(ParsedSessionYaml parsed, const SessionHeaderValues& header,
                                  Language lang);

// The field mapping from the read values; texts and lists are moved.
SessionInfo assemble_session_info(SessionYaml yaml, const SessionHeaderValues& header,
                                  std::optional<std::string> yaml_warning);

}  // namespace qel
