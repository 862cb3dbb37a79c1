/*
 * Builds .lap files and the index entries an import would make of them, for tests. make_lap_file
 * fills a LapFile with synthetic samples, and write_lap encodes it and stores it under root/laps.
 * source_record_of, lap_entry_of and add_to_index turn the same LapFile into index records. Sample
 * positions inside the file count from the slice start; the index entries shift them back to
 * positions in the recording.
 */
#include "support/lap_library.h"

#include <gtest/gtest.h>

#include <fstream>

#include "library/lap_id.h"
#include "library/library_folder.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

LapFile make_lap_file(const SessionInfo& session, const std::string& source_path,
                      std::int32_t number, std::uint32_t occurrence, std::uint64_t slice_start,
                      std::uint64_t samples) {
    LapFile f;
    f.session = session;
    f.lap.number = number;
    f.lap.occurrence = occurrence;
    f.lap.kind = LapKind::Full;
    f.lap.first_sample = 1;
    // The lap drops the first and last stored samples: 16 samples give 1..14. samples must be at
    // least 2.
    f.lap.last_sample = samples - 2;
    // Each lap is 90 s long and starts at 100 + number * 90, so lap 3 runs from 370 to 460.
    f.lap.start_time_s = 100.0 + number * 90.0;
    f.lap.end_time_s = f.lap.start_time_s + 90.0;
    f.lap.interpolated_time_s = 90.0;
    f.lap.last_lap_time_s = 90.125;
    f.id = lap_id(session, f.lap);
    f.source = {path_from_utf8(source_path), 1'000'000, 1'760'000'000'000'000'123ULL, 50'000};
    f.samples = new_sample_table(samples);
    for (std::uint64_t k = 0; k < samples; ++k) {
        f.samples.session_time_s[k] = 100.0 + 0.1 * static_cast<double>(k);
        f.samples.lap[k] = number;
        // Speed cycles through 40..89 m/s, so the samples are not all equal.
        f.samples.speed_ms[k] = 40.0 + static_cast<double>(k % 50);
    }
    f.slice_start = slice_start;
    return f;
}

fs::path write_lap(const fs::path& root, const LapFile& lap, const std::string& name) {
    auto bytes = encode_lap_file(lap);
    // EXPECT_TRUE records the failure without stopping the test; the caller then gets an empty
    // path.
    EXPECT_TRUE(bytes.ok());
    if (!bytes) return {};
    fs::create_directories(root / "laps");
    const fs::path path = root / "laps" / path_from_utf8(name.empty() ? lap.id + ".lap" : name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    return path;
}

SourceRecord source_record_of(const LapFile& lap) {
    return {path_text_of(lap.source.path), lap.source.size, lap.source.mtime_unix_ns,
            lap.source.record_count, lap.session};
}

LapEntry lap_entry_of(const LapFile& lap) {
    LapEntry entry;
    entry.id = lap.id;
    entry.source = path_text_of(lap.source.path);
    entry.record = lap.lap;
    // File positions become recording positions: with slice_start 500, first_sample 1 becomes 501.
    entry.record.first_sample += lap.slice_start;
    entry.record.last_sample += lap.slice_start;
    entry.sample_count = sample_table_len(lap.samples);
    entry.slice_start = lap.slice_start;
    return entry;
}

void add_to_index(IndexMaps& maps, const LapFile& lap) {
    // try_emplace leaves an existing source with the same key untouched, while insert_or_assign
    // replaces a lap with the same id.
    maps.sources.try_emplace(source_key(lap.source.path), source_record_of(lap));
    maps.laps.insert_or_assign(lap.id, lap_entry_of(lap));
}

}  // namespace qel
