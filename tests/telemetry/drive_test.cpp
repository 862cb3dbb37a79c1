// Round trips of the drive generator through the reader: a generated
// recording must open, and its sample table must hold the motion the
// generator reports (crossings, lap times, official times, faults).
#include "support/drive.h"

#include <gtest/gtest.h>

#include <cmath>

#include "telemetry/ibt_file.h"
#include "telemetry/sample_table_reader.h"

namespace qel {
namespace {

// Keeps a parsed recording next to the sample table read from it, so one test can check both the
// file's headers and its samples.
struct ReadDrive {
    IbtFile file;
    SampleTable table;
};

// Parses a copy of the generated bytes and reads their samples. Each failure is a non-fatal EXPECT
// with the error's text, because gtest's ASSERT macros need a function that returns void, and a
// default ReadDrive is returned instead.
ReadDrive read_drive(const Drive& drive) {
    auto file = parse_ibt_copy(ByteView(drive.bytes));
    EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error().display());
    if (!file.ok()) return {};
    auto table = read_ibt_samples(*file);
    EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error().display());
    if (!table.ok()) return {};
    return {std::move(*file), std::move(*table)};
}

// The crossing time the way a reader of the samples sees it: pct
// interpolated linearly across the wrap.
double interpolated_crossing(const SampleTable& t, std::uint64_t wrap) {
    double a = t.lap_dist_pct[wrap - 1];
    double b = t.lap_dist_pct[wrap];
    // Unwrapped, pct moves from a to b + 1 across the wrap, and f is the share of that step needed
    // to reach 1.0. For a = 0.998 and b = 0.001, f = 0.002 / 0.003 ≈ 0.667, two thirds of the way
    // between the two sample times. wrap must be at least 1.
    double f = (1.0 - a) / (b - (a - 1.0));
    return t.session_time_s[wrap - 1] + f * (t.session_time_s[wrap] - t.session_time_s[wrap - 1]);
}

TEST(Drive, DefaultRecordingHoldsTheDrivenLaps) {
    DriveSpec spec;
    spec.session_start_s = 250.0;
    Drive drive = make_drive(spec);
    ReadDrive r = read_drive(drive);
    const SampleTable& t = r.table;

    EXPECT_EQ(r.file.header.tick_rate, 60);
    EXPECT_NE(r.file.session_info_text.find("TrackLength: 4.00 km"), std::string::npos);
    ASSERT_EQ(sample_table_len(t), drive.truth.record_count);
    EXPECT_TRUE(t.missing_channels.empty());
    // Samples are 1/60 s apart from the session start, so sample 12345 must read 250 + 205.75 =
    // 455.75 s.
    for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{12345}})
        EXPECT_EQ(t.session_time_s[i], 250.0 + static_cast<double>(i) / 60.0);

    // Pit stall at the start, then out lap, three full laps, a partial lap.
    EXPECT_EQ(t.track_surface[0], 2);
    EXPECT_TRUE(t.on_pit_road[0]);
    EXPECT_EQ(t.speed_ms[0], 0.0);
    // Four crossings bound five laps: the out lap ends at the first crossing, and the partial lap
    // starts at the fourth.
    ASSERT_EQ(drive.truth.crossings.size(), 4u);
    ASSERT_EQ(drive.truth.laps.size(), 5u);
    EXPECT_TRUE(drive.truth.laps[0].from_pit_stall);
    EXPECT_FALSE(drive.truth.laps[4].ends_at_line);

    for (std::size_t k = 0; k < drive.truth.crossings.size(); ++k) {
        const DriveCrossing& c = drive.truth.crossings[k];
        SCOPED_TRACE(k);
        // At each crossing, pct wraps from above 0.99 to below 0.01 on the same sample where Lap
        // rises by one. The interpolated time must lie within 0.5 ms of the generator's, about a
        // thirtieth of a tick.
        EXPECT_GT(t.lap_dist_pct[c.wrap_sample - 1], 0.99);
        EXPECT_LT(t.lap_dist_pct[c.wrap_sample], 0.01);
        EXPECT_EQ(t.lap[c.wrap_sample], t.lap[c.wrap_sample - 1] + 1);
        EXPECT_NEAR(interpolated_crossing(t, c.wrap_sample), c.time_s, 5e-4);
    }
    // Laps 1 to 3 are the full laps; lap 0 is the out lap, hence lap_times_s[k - 1].
    for (std::size_t k = 1; k <= 3; ++k) {
        const DriveLap& lap = drive.truth.laps[k];
        SCOPED_TRACE(k);
        ASSERT_TRUE(lap.lap_time_s);
        EXPECT_EQ(*lap.lap_time_s, spec.lap_times_s[k - 1]);
        EXPECT_NEAR(lap.end_time_s - lap.start_time_s, *lap.lap_time_s, 1e-9);
        EXPECT_EQ(lap.number, t.lap[lap.first_sample]);
        // Speed and position agree: the distance driven over the lap is its length.
        double driven = 0.0;
        for (std::uint64_t i = lap.first_sample; i <= lap.last_sample; ++i)
            driven += t.speed_ms[i] / 60.0;
        EXPECT_NEAR(driven, spec.track_length_m, 0.002 * spec.track_length_m);
        // The official time shows one second after the closing line, not before.
        ASSERT_TRUE(lap.official_time_s);
        // The official time is the lap time after a round trip through float.
        EXPECT_EQ(*lap.official_time_s,
                  static_cast<double>(static_cast<float>(spec.lap_times_s[k - 1])));
        // The next lap starts at last_sample + 1, and 60 samples (one second) later is last_sample
        // + 61. Two samples before that, the previous value must still show.
        std::uint64_t shown = lap.last_sample + 61;
        EXPECT_NE(t.lap_last_lap_time_s[shown - 2], *lap.official_time_s);
        EXPECT_EQ(t.lap_last_lap_time_s[shown], *lap.official_time_s);
    }
    EXPECT_FALSE(drive.truth.laps[0].official_time_s);
}

TEST(Drive, OmittedAndRetypedChannels) {
    DriveSpec spec;
    spec.lap_times_s = {90.0};
    spec.omit(DriveChannel::Speed);
    spec.omit(DriveChannel::Gear);
    spec.set_type(DriveChannel::Lap, ibt_type::k_float);
    spec.set_type(DriveChannel::PlayerTrackSurface, ibt_type::k_char);
    Drive drive = make_drive(spec);
    ReadDrive r = read_drive(drive);

    EXPECT_EQ(r.table.missing_channels, (std::vector<std::string>{"Speed", "Gear"}));
    EXPECT_EQ(find_channel(r.file.channel_table, "Lap")->ty, ChannelType::Float);
    EXPECT_EQ(find_channel(r.file.channel_table, "PlayerTrackSurface")->ty, ChannelType::Char);
    // With Lap stored as a float and the surface as a char, the reader still gives whole numbers:
    // around the second crossing Lap goes from 2 to 3.
    const DriveCrossing& c = drive.truth.crossings[1];
    EXPECT_EQ(r.table.lap[c.wrap_sample - 1], 2);
    EXPECT_EQ(r.table.lap[c.wrap_sample], 3);
    EXPECT_EQ(r.table.track_surface[c.wrap_sample], 4);
}

TEST(Drive, CounterFaultsAndNanWindows) {
    DriveSpec spec;
    spec.counter_shifts = {{1, -1}, {2, +1}};
    spec.counter_glitches_s = {150.0};
    spec.counter_resets_s = {330.0};
    spec.nan_session_time = {{200.0, 200.05}};
    spec.nan_position = {{210.0, 210.05}};
    spec.incidents = {{160.0, 2}};
    spec.off_track = {{170.0, 171.0}};
    Drive drive = make_drive(spec);
    ReadDrive r = read_drive(drive);
    const SampleTable& t = r.table;
    const auto& x = drive.truth.crossings;

    EXPECT_EQ(t.lap[x[1].wrap_sample - 2], 2);  // rises one sample before the wrap
    EXPECT_EQ(t.lap[x[1].wrap_sample - 1], 3);
    EXPECT_EQ(t.lap[x[2].wrap_sample], 3);  // rises one sample after the wrap
    EXPECT_EQ(t.lap[x[2].wrap_sample + 1], 4);

    // The test takes a sample's index as its time in seconds times 60, so the glitch at 150 s is
    // sample 9000. Lap drops by one there and is back on the next sample.
    const std::uint64_t g = 150 * 60;
    EXPECT_EQ(t.lap[g], t.lap[g - 1] - 1);
    EXPECT_EQ(t.lap[g + 1], t.lap[g - 1]);
    // The reset at 330 s (sample 19800) sets Lap to 0. The next crossing then brings it to 1,
    // which is also the last lap's number.
    const std::uint64_t reset = 330 * 60;
    EXPECT_GT(t.lap[reset - 1], 0);
    EXPECT_EQ(t.lap[reset], 0);
    EXPECT_EQ(t.lap[x[3].wrap_sample], 1);
    EXPECT_EQ(drive.truth.laps.back().number, 1);

    // The window starting at 200 s begins at sample 12000, and sample 12003, at 200.05 s, holds a
    // number again.
    EXPECT_TRUE(std::isnan(t.session_time_s[200 * 60]));
    EXPECT_FALSE(std::isnan(t.session_time_s[200 * 60 + 3]));
    EXPECT_TRUE(std::isnan(t.lap_dist_pct[210 * 60]));
    EXPECT_TRUE(std::isnan(t.lap_dist_m[210 * 60]));
    // The incidents appear at sample 9600 (160 s) and not one sample earlier.
    EXPECT_EQ(t.incident_count[160 * 60 - 1], 0);
    EXPECT_EQ(t.incident_count[160 * 60], 2);
    // The off-track window changes the surface at sample 10200 (170 s) and has ended by sample
    // 10260 (171 s).
    EXPECT_EQ(t.track_surface[170 * 60], 1);
    EXPECT_EQ(t.track_surface[171 * 60], 4);
}

// The three ways out (writer, bytes, file) give the same recording.
TEST(Drive, WriterBytesAndFileAgree) {
    DriveSpec spec;
    spec.lap_times_s = {80.0};
    spec.filler_channels = 10;
    Drive drive = make_drive(spec);
    IbtWriter w;
    // Writing the same spec into a caller's IbtWriter must give the bytes make_drive returned, and
    // the same record count.
    DriveTruth truth = write_drive(spec, w);
    EXPECT_EQ(w.build(), drive.bytes);
    EXPECT_EQ(truth.record_count, drive.truth.record_count);

    TempDir dir;
    write_drive_file(spec, dir / "d.ibt");
    auto file = open_ibt(dir / "d.ibt");
    ASSERT_TRUE(file.ok());
    // open_ibt keeps the file's size but not its bytes, so the file is compared by size and by the
    // session times its samples give.
    EXPECT_EQ(file->bytes.size(), drive.bytes.size());
    auto table = read_ibt_samples(*file);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->session_time_s, read_drive(drive).table.session_time_s);
    EXPECT_EQ(file->record_count, truth.record_count);
    // The counted records and the disk sub-header's declared count must both match the generator.
    // With this spec the channel table has 30 entries.
    EXPECT_EQ(file->disk_sub_header.record_count, static_cast<std::int32_t>(truth.record_count));
    EXPECT_EQ(file->channel_table.channels.size(), 30u);
}

}  // namespace
}  // namespace qel
