#include "cli/recording_cache.h"

#include <filesystem>
#include <utility>

#include "analysis/lap_detection.h"
#include "cli/language.h"
#include "telemetry/ibt_file.h"
#include "telemetry/sample_table_reader.h"
#include "telemetry/session_summary.h"
#include "telemetry/session_yaml.h"

namespace qel {

Result<void, Error> load_recording(RecordingCache& cache, std::string_view file_text) {
    if (cache.find(file_text) != cache.end()) return Ok{};

    LoadedRecording loaded;
    {
        // The file bytes live only in this block: once the sample table is
        // read, nothing else of the parsed file is needed.
        auto opened = open_ibt(std::filesystem::path(std::string(file_text)));
        if (!opened.ok()) return Err{Error::from(opened.error())};
        const IbtFile& ibt = opened.value();
        loaded.session = build_session_info(parse_session_yaml(ibt.session_info_text),
                                            session_header_values(ibt));
        auto samples = read_ibt_samples(ibt);
        if (!samples.ok()) return Err{Error::from(samples.error())};
        loaded.samples = std::move(samples).value();
    }
    loaded.laps = detect_laps(loaded.samples, LapDetectOptions{});  // the standard tuning
    cache.emplace(std::string(file_text), std::move(loaded));
    return Ok{};
}

std::string not_loaded_text_in(Language lang, std::string_view source) {
    std::string text = lang == Language::Pl ? "plik " : "file ";
    text += source;
    text += lang == Language::Pl ? " nie został wczytany" : " was not loaded";
    return text;
}

Result<CachedLap, Error> find_cached_lap(const RecordingCache& cache, const LapRef& ref) {
    auto it = cache.find(ref.source);
    if (it == cache.end()) return Err{Error(not_loaded_text_in(current_language(), ref.source))};
    auto resolved = resolve_lap_ref(ref, it->second.laps);
    if (!resolved.ok()) return Err{Error::from(resolved.error())};
    return CachedLap{&it->second, resolved.value()};
}

}  // namespace qel
