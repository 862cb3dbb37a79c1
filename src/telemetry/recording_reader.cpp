/*
 * Opens the recording, builds its session summary and reads its sample table; the open file lives
 * only in `opened`, so it closes when this returns.
 */
#include "telemetry/recording_reader.h"

#include <utility>

#include "telemetry/ibt_file.h"
#include "telemetry/sample_table_reader.h"
#include "telemetry/session_summary.h"
#include "telemetry/session_yaml.h"

namespace qel {

Result<RecordingData, IbtError> read_recording_in(Language lang,
                                                  const std::filesystem::path& path) {
    auto opened = open_ibt(path);
    if (!opened.ok()) return Err{std::move(opened).error()};
    const IbtFile& ibt = opened.value();
    RecordingData data;
    data.session = build_session_info_in(parse_session_yaml(ibt.session_info_text),
                                         session_header_values(ibt), lang);
    auto samples = read_ibt_samples(ibt);
    if (!samples.ok()) return Err{std::move(samples).error()};
    // A failed record read only ends the table early, so it is turned into `Io` here.
    if (auto failed = ibt.bytes.read_error()) return Err{IbtError::Io{path, *failed}};
    data.samples = std::move(samples).value();
    return data;
}

}  // namespace qel
