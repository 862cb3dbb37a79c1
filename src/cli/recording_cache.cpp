/*
 * Fills the per-command recording cache and looks laps up in it. `load_recording` must have run
 * for a reference's file text before `find_cached_lap` can resolve that reference.
 */
#include "cli/recording_cache.h"

#include <filesystem>
#include <utility>

#include "analysis/lap_detection.h"
#include "cli/language.h"
#include "platform/path_text.h"
#include "telemetry/recording_reader.h"

namespace qel {

Result<void, Error> load_recording(RecordingCache& cache, std::string_view file_text) {
    // A file text already in the cache returns at once, so repeated references share one read.
    if (cache.find(file_text) != cache.end()) return Ok{};

    auto read = read_recording_in(current_language(), path_from_utf8(file_text));
    if (!read.ok()) return Err{Error::from(read.error())};
    LoadedRecording loaded;
    loaded.session = std::move(read.value().session);
    loaded.samples = std::move(read.value().samples);
    loaded.laps = detect_laps(loaded.samples, LapDetectOptions{});  // the standard tuning
    // The key is copied into an owned string only after the read succeeded, so a failed load
    // leaves no entry behind.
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
    // Both pointers point into the map node, which stays put while later files are added.
    return CachedLap{&it->second, resolved.value()};
}

}  // namespace qel
