// Writes the bundled example recording, or the one-hour recording used for
// timing the commands.
//
//   make_example PATH          the example: a 4 km track at 60 Hz, a start
//                              in the pit stall, an out lap, three full laps
//                              (1:32.400, 1:31.800, 1:33.100), a partial last
//                              lap; one off-track moment with an incident in
//                              the third full lap
//   make_example --hour PATH   216,000 records of about 1 KB (one hour at
//                              60 Hz, about 220 MB)
//   make_example --session START LAPS PATH
//                              a session of its own (start time START, unix
//                              seconds): an out lap, LAPS laps of about 90 s
//                              and a partial one at 60 Hz, records of about
//                              700 B (about 10 MB with one lap)
//
// Prints the line crossings and laps as driven.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "support/drive.h"

namespace {

qel::DriveSpec example_spec() {
    qel::DriveSpec spec;
    spec.tick_rate = 60;
    spec.track_length_m = 4000.0;
    spec.session_start_s = 120.0;
    spec.pit_start = true;
    spec.lap_times_s = {92.4, 91.8, 93.1};
    spec.corner_scale = {1.0, 1.0, 0.96, 1.05, 1.0};
    spec.end_pct = 0.4;
    spec.filler_channels = 6;
    spec.off_track = {{450.0, 451.5}};
    spec.incidents = {{450.5, 1}};
    return spec;
}

void print_truth(const qel::DriveTruth& truth) {
    std::printf("records: %llu\n", static_cast<unsigned long long>(truth.record_count));
    for (const qel::DriveCrossing& c : truth.crossings)
        std::printf("crossing at %.6f s (sample %llu)\n", c.time_s,
                    static_cast<unsigned long long>(c.wrap_sample));
    for (const qel::DriveLap& lap : truth.laps) {
        std::printf("lap %d: samples %llu..%llu, %.6f .. %.6f s", lap.number,
                    static_cast<unsigned long long>(lap.first_sample),
                    static_cast<unsigned long long>(lap.last_sample), lap.start_time_s,
                    lap.end_time_s);
        if (lap.lap_time_s) std::printf(", lap time %.3f s", *lap.lap_time_s);
        if (lap.official_time_s) std::printf(", official %.6f s", *lap.official_time_s);
        std::printf("\n");
    }
}

qel::DriveSpec session_spec(long long start_unix, int laps) {
    qel::DriveSpec spec;
    spec.filler_channels = 160;
    spec.start_unix = start_unix;
    spec.lap_times_s.clear();
    for (int k = 0; k < laps; ++k) spec.lap_times_s.push_back(90.0 + 1.5 * (k % 3));
    return spec;
}

int usage() {
    std::fprintf(stderr,
                 "usage: make_example PATH | make_example --hour PATH | "
                 "make_example --session START LAPS PATH\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool hour = false;
    const char* path = nullptr;
    if (argc == 5 && std::strcmp(argv[1], "--session") == 0) {
        try {
            qel::write_drive_file(session_spec(std::stoll(argv[2]), std::stoi(argv[3])), argv[4]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "make_example: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--hour") != 0) {
        path = argv[1];
    } else if (argc == 3 && std::strcmp(argv[1], "--hour") == 0) {
        hour = true;
        path = argv[2];
    } else {
        return usage();
    }
    try {
        qel::DriveTruth truth =
            qel::write_drive_file(hour ? qel::hour_drive_spec() : example_spec(), path);
        print_truth(truth);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_example: %s\n", e.what());
        return 1;
    }
    return 0;
}
