// The info command: what one recording holds, without reading its samples.
//
// The file's headers and session-info text are read and parsed, the session
// summary is built from that text, the first record's SessionNum (the one
// value read from the records) and a few header values; the sample table is
// never built, so the time does not grow with the file. From these come a handful of derived
// values (record counts, durations, the session epoch, sector starts in
// metres, the newest buffer's offset), and then either the label lines of
// the text form (labels padded to 24 code points) or the JSON document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"
#include "telemetry/ibt_file.h"
#include "telemetry/session_info.h"

namespace qel {

// Everything the two outputs show, gathered once.
struct InfoReport {
    std::string file;
    std::uint64_t file_len = 0;
    IbtHeader header;
    DiskSubHeader disk_sub_header;
    std::uint64_t record_count = 0;
    std::int32_t declared_record_count = 0;
    double recording_duration_s = 0;
    double session_duration_s = 0;
    std::string start_utc;
    double epoch_start_unix = 0;
    SessionInfo session;
    std::vector<double> sector_starts_m;
    std::int32_t newest_buf_offset = 0;
};

// The report of a parsed file and its session summary.
InfoReport make_info_report(const std::string& file_text, const IbtFile& file, SessionInfo session);

// One session entry as the session lines show it: "num", "num: raw" or
// "num: label (raw)".
std::string format_session_entry_in(Language lang, const SessionEntry& entry);

// The text form (ending with a line feed) and the JSON document (with its
// final line feed).
std::string info_text_in(Language lang, const InfoReport& report);
std::string info_json(const InfoReport& report);

Result<void, Error> run_info_command(const cli_command::Info& command);

}  // namespace qel
