/*
 * Builds in-memory library indexes of any size for tests, with nothing read from or written to
 * disk. sample_session fills every SessionInfo field from a start time and a track name.
 * sample_index makes `source_count` source records, each with its own session an hour after the
 * previous one, and spreads `lap_count` laps over them. Each lap is keyed by lap_id of its
 * source's session and its lap record, and each source by source_key of its path; the folder only
 * prefixes the source paths.
 */
#include "support/index_sample.h"

#include "library/lap_id.h"
#include "library/library_folder.h"
#include "platform/path_text.h"

namespace qel {

SessionInfo sample_session(std::int64_t start_unix, const std::string& track) {
    SessionInfo s;
    // The first track field is start_unix % 500, so sources an hour apart differ: 1'760'000'000
    // gives 0, one hour later (+3600) gives 100.
    s.track = {static_cast<std::int64_t>(start_unix % 500),
               track,
               track + " Circuit",
               "Grand Prix",
               5012.25,
               50.4372,
               5.9714,
               {0.0, 0.25, 0.5, 0.75}};
    s.car = {"Porsche 911 GT3 R", "porsche911gt3r", 9250.0, 6, "baseline.sto"};
    s.driver_name = "Ala Kowalska";
    s.start_unix = start_unix;
    s.tick_rate = 60;
    s.session_start_time_s = 0.5;
    s.session_end_time_s = 1800.25;
    // Both ids are derived from the start time by division, so sources whose starts are 3600 s
    // apart get different ids.
    s.session_id = start_unix / 7;
    s.subsession_id = start_unix / 3;
    s.session_num = 0;
    s.event_type = "Test";
    s.category = "Road";
    s.sessions = {
        {0, "Offline Testing", "TESTING"}, {1, "Practice", "PRACTICE"}, {2, "Race", "RACE"}};
    s.car_id = 143;
    s.track_num_turns = 19;
    return s;
}

IndexMaps sample_index(const std::filesystem::path& folder, std::size_t source_count,
                       std::size_t lap_count) {
    IndexMaps maps;
    // source_count must be at least 1; laps are split evenly and the remainder goes to the last
    // source.
    const std::size_t per_source = lap_count / source_count;
    std::size_t made = 0;
    for (std::size_t s = 0; s < source_count; ++s) {
        SourceRecord source;
        source.path =
            path_text_of(folder / ("porsche911gt3r_spa 2026-03-" + std::to_string(s) + ".ibt"));
        source.size = 150'000'000 + s;
        source.mtime_unix_ns = 1'760'000'000'000'000'000ULL + s;
        source.record_count = 108'000;
        source.session = sample_session(1'760'000'000 + static_cast<std::int64_t>(s) * 3600,
                                        "Spa " + std::to_string(s % 7));
        // The last source takes whatever is left: 10 laps over 3 sources give 3, 3 and 4.
        const std::size_t laps = s + 1 == source_count ? lap_count - made : per_source;
        for (std::size_t l = 0; l < laps; ++l, ++made) {
            LapEntry lap;
            lap.record.number = static_cast<std::int32_t>(l + 1);
            lap.record.occurrence = 1;
            lap.record.kind = l == 0 ? LapKind::OutLap : LapKind::Full;
            // Laps follow each other 8400 samples apart and each spans 8400 samples: lap 0 is
            // 17..8416 and lap 1 is 8417..16816.
            lap.record.first_sample = l * 8400 + 17;
            lap.record.last_sample = l * 8400 + 8416;
            lap.record.start_time_s = 12.5 + static_cast<double>(l) * 140.0;
            lap.record.end_time_s = lap.record.start_time_s + 139.875;
            lap.record.interpolated_time_s = 139.8731;
            lap.record.last_lap_time_s = 139.8765;
            lap.record.flags = {static_cast<std::uint32_t>(l % 3), 0};
            // The id is computed only after every record field above is set, since it is derived
            // from the record.
            lap.id = lap_id(source.session, lap.record);
            // The path is copied into each lap here, before the source is moved into the map
            // below.
            lap.source = source.path;
            lap.label = std::to_string(lap.record.number);
            lap.sample_count = 8600;
            lap.slice_start = lap.record.first_sample - 100;
            maps.laps.emplace(lap.id, std::move(lap));
        }
        maps.sources.emplace(source_key(path_of(source.path)), std::move(source));
    }
    return maps;
}

}  // namespace qel
