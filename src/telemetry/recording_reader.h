// Reading a recording for analysis: the file is opened, its headers and
// session-info text parsed, its session summary built and its sample table
// read through an `IbtRecordStream` (1 MiB of the file at a time). The
// file is closed before returning, so a caller holds the summary and the
// table, never the file. The laps command and the lap-reference commands
// read through it, and so will the library import.
#pragma once

#include <filesystem>

#include "model/bilingual.h"
#include "model/result.h"
#include "model/sample_table.h"
#include "telemetry/ibt_error.h"
#include "telemetry/session_info.h"

namespace qel {

struct RecordingData {
    SessionInfo session;  // yaml_warning in the language asked for
    SampleTable samples;  // every record the file held when it was read
};

// Fails with the reader's error: the file cannot be opened or read (`Io`
// with the path, also for a read that fails among the records), is no valid
// .ibt file, or lacks a required channel. Records the file no longer holds
// (it shrank, or is still being written) end the table early without error.
Result<RecordingData, IbtError> read_recording_in(Language lang, const std::filesystem::path& path);

}  // namespace qel
