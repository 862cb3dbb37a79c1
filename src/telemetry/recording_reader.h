// Reading a recording for analysis: the whole .ibt file is read and parsed,
// its session summary built and its sample table read; the file bytes are
// released before returning, so only the summary and the table stay in
// memory. The laps command and the lap-reference commands read through it.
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
    SampleTable samples;  // every record of the file
};

// Fails with the reader's error: the file cannot be read, is no valid .ibt
// file, or lacks a required channel.
Result<RecordingData, IbtError> read_recording_in(Language lang, const std::filesystem::path& path);

}  // namespace qel
