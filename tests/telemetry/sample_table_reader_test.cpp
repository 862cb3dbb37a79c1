/*
 * Tests that read_ibt_samples and read_sample_table turn fixed-layout binary records into a
 * SampleTable of per-channel columns. Recording builds a synthetic file through IbtWriter and
 * keeps each channel's id by name, so rows can be set by name; it then parses the bytes and reads
 * the samples. VectorRecords feeds hand-cut records straight to read_sample_table. The cases cover
 * required and optional channels, conversion of each stored type to the column type, canonical NaN
 * and other defaults for absent or unreadable values, records too short for a field, and a source
 * that stops early. The last test checks how table length and truncation treat columns of unequal
 * size.
 */
#include "telemetry/sample_table_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include "support/ibt_writer.h"

namespace qel {
namespace {

using namespace ibt_type;
using Bytes = std::vector<std::uint8_t>;

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Compares the exact 64-bit pattern, so a NaN with another sign or payload fails here even though
// std::isnan would accept it.
bool is_canonical_nan(double v) { return std::bit_cast<std::uint64_t>(v) == 0x7FF8000000000000u; }

// A synthetic recording whose channels are set by name in the tests.
struct Recording {
    IbtWriter w;
    // Each channel name maps to the id that add_channel returned. Declaring a name twice
    // overwrites the entry, so set() then reaches only the later channel.
    std::map<std::string, IbtChannelId> ids;

    Recording& channel(const std::string& name, std::int32_t type, std::int32_t count = 1) {
        ids[name] = w.add_channel({.name = name, .type = type, .count = count});
        return *this;
    }
    // Declares the three channels the reader refuses to work without, using the types a normal
    // recording uses. Optional channels may be chained after it.
    Recording& required() {
        return channel("SessionTime", k_double)
            .channel("Lap", k_int)
            .channel("LapDistPct", k_float);
    }
    // ids.at throws for an undeclared name, so a misspelt channel fails the test instead of
    // writing nowhere. element selects the array slot of a channel declared with a count above
    // one.
    void set(const std::string& name, double v, std::uint32_t element = 0) {
        w.set(ids.at(name), v, element);
    }
    Result<SampleTable, IbtError> read() const {
        // Builds the writer's bytes afresh on every call, so set() calls made after an earlier
        // read() show up in the next one.
        auto file = parse_ibt_copy(w.build());
        EXPECT_TRUE(file.ok()) << file.error();
        return read_ibt_samples(*file);
    }
};

// Records held as separate buffers; `none_at` makes record(i) fail there.
class VectorRecords final : public RecordSource {
public:
    std::vector<Bytes> records;
    // When set, every index from none_at onward yields no record, while record_count still reports
    // the full vector size.
    std::optional<std::uint64_t> none_at;

    std::uint64_t record_count() const override { return records.size(); }
    std::optional<ByteView> record(std::uint64_t i) const override {
        if (none_at && i >= *none_at) return std::nullopt;
        return ByteView(records[i]);
    }
};

// The optional channels in the order the table reports missing ones. missing_channels follows this
// order, whatever order the channels were declared in.
const std::vector<std::string> k_optional = {"SessionNum",
                                             "LapDist",
                                             "Speed",
                                             "Throttle",
                                             "Brake",
                                             "SteeringWheelAngle",
                                             "Gear",
                                             "RPM",
                                             "Lat",
                                             "Lon",
                                             "LatAccel",
                                             "LongAccel",
                                             "IsOnTrack",
                                             "OnPitRoad",
                                             "PlayerTrackSurface",
                                             "PlayerCarMyIncidentCount",
                                             "LapLastLapTime"};

TEST(SampleTableReader, ReadsEveryColumnOfEveryRecord) {
    Recording r;
    r.required();
    // Each channel gets the type a recording uses for it: integers for counts and enumerations,
    // doubles for coordinates and lap time, bools for flags, and floats for the rest.
    for (const auto& name : k_optional) {
        std::int32_t type = k_float;
        if (name == "SessionNum" || name == "Gear" || name == "PlayerTrackSurface" ||
            name == "PlayerCarMyIncidentCount")
            type = k_int;
        if (name == "Lat" || name == "Lon" || name == "LapLastLapTime") type = k_double;
        if (name == "IsOnTrack" || name == "OnPitRoad") type = k_bool;
        r.channel(name, type);
    }
    // A filler channel the table does not read.
    r.channel("Filler", k_double, 10);
    for (int i = 0; i < 4; ++i) {
        r.w.add_record();
        r.set("SessionTime", 10.0 + i / 60.0);
        // Integer division gives laps 2, 2, 3, 3 for i = 0..3.
        r.set("Lap", 2 + i / 2);
        r.set("LapDistPct", 0.25 * i);
        r.set("SessionNum", 1);
        // LapDist is a float channel, so 100.5 * 2 = 201 is stored as a float and read back
        // widened. The check below compares against the float-rounded value for that reason.
        r.set("LapDist", 100.5 * i);
        r.set("Speed", 50.0 + i);
        r.set("Throttle", 0.5);
        r.set("Brake", 0.25);
        r.set("SteeringWheelAngle", -0.125);
        r.set("Gear", i - 1);
        r.set("RPM", 7000);
        r.set("Lat", 50.123456789);
        r.set("Lon", 19.987654321);
        r.set("LatAccel", 9.75);
        r.set("LongAccel", -4.5);
        r.set("IsOnTrack", i != 0);
        r.set("OnPitRoad", i == 0);
        // Raw surfaces 1 and 3 come out as 2 and 4, because the column stores the raw value plus
        // one.
        r.set("PlayerTrackSurface", i == 0 ? 1 : 3);
        r.set("PlayerCarMyIncidentCount", i * 2);
        // A last-lap time of -1 is kept as written, not treated as absent.
        r.set("LapLastLapTime", i < 2 ? -1.0 : 83.456);
    }
    auto t = r.read();
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_EQ(sample_table_len(*t), 4u);
    EXPECT_TRUE(t->missing_channels.empty());
    EXPECT_EQ(t->session_time_s[3], 10.0 + 3 / 60.0);
    EXPECT_EQ(t->lap, (std::vector<std::int32_t>{2, 2, 3, 3}));
    EXPECT_EQ(t->lap_dist_pct[3], 0.75);
    EXPECT_EQ(t->session_num[2], 1);
    EXPECT_EQ(t->lap_dist_m[2], static_cast<double>(static_cast<float>(201.0)));
    EXPECT_EQ(t->speed_ms[1], 51.0);
    EXPECT_EQ(t->throttle[0], 0.5);
    EXPECT_EQ(t->brake[0], 0.25);
    EXPECT_EQ(t->steering_rad[0], -0.125);
    EXPECT_EQ(t->gear, (std::vector<std::int32_t>{-1, 0, 1, 2}));
    EXPECT_EQ(t->rpm[0], 7000.0);
    EXPECT_EQ(t->lat_deg[0], 50.123456789);
    EXPECT_EQ(t->lon_deg[0], 19.987654321);
    EXPECT_EQ(t->lat_accel_ms2[0], 9.75);
    EXPECT_EQ(t->long_accel_ms2[0], -4.5);
    EXPECT_EQ(t->is_on_track, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(t->on_pit_road, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(t->track_surface, (std::vector<std::uint8_t>{2, 4, 4, 4}));
    EXPECT_EQ(t->incident_count, (std::vector<std::int32_t>{0, 2, 4, 6}));
    EXPECT_EQ(t->lap_last_lap_time_s[1], -1.0);
    EXPECT_EQ(t->lap_last_lap_time_s[2], 83.456);
}

// With no records every column exists but is empty. missing_channels is still filled, since it
// depends only on the channel table.
TEST(SampleTableReader, ZeroRecordsGiveEmptyColumns) {
    Recording r;
    r.required().channel("Speed", k_float);
    auto t = r.read();
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(sample_table_len(*t), 0u);
    // for_each_column passes each column with its name, so the check reaches every column without
    // listing them.
    for_each_column(
        *t, [](const char* name, const auto& column) { EXPECT_TRUE(column.empty()) << name; });
    // Speed is the only optional channel declared, so every other optional channel is listed.
    EXPECT_EQ(t->missing_channels.size(), k_optional.size() - 1);
}

TEST(SampleTableReader, MissingRequiredChannel) {
    struct Case {
        std::vector<std::string> present;
        const char* missing;
        const char* pl;
    } cases[] = {
        {{"SessionTime", "Lap"}, "LapDistPct", "brak wymaganego kanału LapDistPct"},
        {{"Lap"}, "SessionTime", "brak wymaganego kanału SessionTime"},
        {{"SessionTime", "LapDistPct"}, "Lap", "brak wymaganego kanału Lap"},
        {{}, "SessionTime", "brak wymaganego kanału SessionTime"},
        // Lookups are exact: a differently cased channel is no substitute.
        {{"SessionTime", "Lap", "lapDistPct"}, "LapDistPct", "brak wymaganego kanału LapDistPct"},
    };
    // Each case leaves out at least one required channel. When several are missing, the reported
    // one shows the check order: with only Lap present, SessionTime is named, not LapDistPct.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        Recording r;
        // Every channel is declared as float, so the error can come only from absence, not from
        // type.
        for (const auto& name : c.present) r.channel(name, k_float);
        r.w.add_record();
        auto t = r.read();
        ASSERT_FALSE(t.ok());
        ASSERT_TRUE(t.error().is<IbtError::MissingChannel>()) << t.error();
        EXPECT_EQ(t.error().as<IbtError::MissingChannel>().name, c.missing);
        // The English message is built from the missing name, while the Polish text is spelled out
        // per case.
        EXPECT_EQ(t.error().text_in(Language::En),
                  std::string("required channel ") + c.missing + " is missing");
        EXPECT_EQ(t.error().text_in(Language::Pl), c.pl);
    }
}

TEST(SampleTableReader, MissingOptionalChannelsInColumnOrder) {
    {
        Recording r;
        r.required();
        // One record with only the required channels, so every optional channel is reported, in
        // k_optional's order.
        r.w.add_record();
        auto t = r.read();
        ASSERT_TRUE(t.ok()) << t.error();
        EXPECT_EQ(t->missing_channels, k_optional);
    }
    Recording r;
    r.required();
    // Declared in another order than the columns: the list follows the columns.
    for (const auto& name : {"LapLastLapTime", "RPM", "SessionNum", "Brake"})
        r.channel(name, k_float);
    r.w.add_record();
    r.w.add_record();
    auto t = r.read();
    ASSERT_TRUE(t.ok()) << t.error();
    // Removing the four declared names from k_optional moves the indices. With SessionNum gone,
    // LapDist is index 0 and Speed index 1. With Brake gone as well, SteeringWheelAngle is index 3
    // and Gear index 4.
    std::vector<std::string> expected;
    for (const auto& name : k_optional)
        if (name != "LapLastLapTime" && name != "RPM" && name != "SessionNum" && name != "Brake")
            expected.push_back(name);
    EXPECT_EQ(t->missing_channels, expected);
    EXPECT_EQ(t->missing_channels[1], "Speed");
    EXPECT_EQ(t->missing_channels[4], "Gear");
    ASSERT_EQ(sample_table_len(*t), 2u);
    // Absent channels still get one entry per record, filled with defaults: canonical NaN for
    // reals, 0 for integers, 5 for track_surface and false for flags.
    EXPECT_TRUE(is_canonical_nan(t->speed_ms[0]) && is_canonical_nan(t->speed_ms[1]));
    EXPECT_EQ(t->gear, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(t->track_surface, (std::vector<std::uint8_t>{5, 5}));
    EXPECT_EQ(t->is_on_track, (std::vector<bool>{false, false}));
}

TEST(SampleTableReader, FindOptionalChannelListsTheAbsent) {
    // find_optional_channel returns a pointer into table.channels when name_index holds the exact
    // name. Otherwise it returns null and appends the name to missing. The lookup is
    // case-sensitive, so "speed" counts as absent.
    ChannelTable table;
    table.channels.push_back({.index = 0, .name = "Speed", .ty = ChannelType::Float});
    table.name_index.emplace("Speed", 0);
    std::vector<std::string> missing;
    EXPECT_EQ(find_optional_channel(table, "Speed", missing), &table.channels[0]);
    EXPECT_EQ(find_optional_channel(table, "Gear", missing), nullptr);
    EXPECT_EQ(find_optional_channel(table, "speed", missing), nullptr);
    EXPECT_EQ(missing, (std::vector<std::string>{"Gear", "speed"}));
}

// One record with the required channels and `channel` of `type` set to `value`.
SampleTable one_row(const std::string& channel, std::int32_t type, double value) {
    // Declares the required channels itself but skips the one named channel, so that channel can
    // be declared with the test's type instead. Every other field of the single record stays zero.
    Recording r;
    for (const auto& [name, t] : std::vector<std::pair<std::string, std::int32_t>>{
             {"SessionTime", k_double}, {"Lap", k_int}, {"LapDistPct", k_float}})
        if (name != channel) r.channel(name, t);
    r.channel(channel, type);
    r.w.add_record();
    r.set(channel, value);
    auto t = r.read();
    EXPECT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(sample_table_len(*t), 1u);
    return std::move(t).value();
}

struct ConversionCase {
    const char* channel;
    std::int32_t type;
    double value;
    // The value after conversion; each test compares it after casting to its column's type.
    double expected;
};

TEST(SampleTableReader, ConversionsToIntegers) {
    // Integer columns truncate toward zero, saturate at the int32 limits and turn NaN into 0. For
    // example, 3.9 gives 3, -3.9 gives -3, 3e9 gives 2147483647 and -1e10 gives -2147483648. A
    // bitfield is read as a signed 32-bit value, so 4294967295 becomes -1 and 2147483648 becomes
    // -2147483648, while a char of 255 stays 255.
    const ConversionCase cases[] = {
        {"Lap", k_float, 3.9, 3},
        {"Lap", k_float, k_nan, 0},
        {"Lap", k_float, 3e9, 2147483647},
        {"Lap", k_float, -3.9, -3},
        {"Lap", k_double, -1e10, -2147483648.0},
        {"Lap", k_double, 2147483647.9, 2147483647},
        {"Lap", k_double, -2147483648.9, -2147483648.0},
        {"Lap", k_double, k_inf, 2147483647},
        {"Lap", k_double, -k_inf, -2147483648.0},
        {"Gear", k_bitfield, 4294967295.0, -1},
        {"Gear", k_char, 255, 255},
        {"Gear", k_bool, 7, 1},
        {"Gear", k_int, -7, -7},
        {"SessionNum", k_double, 2.5, 2},
        {"PlayerCarMyIncidentCount", k_bitfield, 2147483648.0, -2147483648.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " type " << c.type << " value " << c.value);
        SampleTable t = one_row(c.channel, c.type, c.value);
        // Picks the column matching the case's channel; any channel other than Lap, Gear or
        // SessionNum is PlayerCarMyIncidentCount.
        std::int32_t got = std::string(c.channel) == "Lap"          ? t.lap[0]
                           : std::string(c.channel) == "Gear"       ? t.gear[0]
                           : std::string(c.channel) == "SessionNum" ? t.session_num[0]
                                                                    : t.incident_count[0];
        EXPECT_EQ(got, static_cast<std::int32_t>(c.expected));
    }
}

TEST(SampleTableReader, ConversionsToReals) {
    // Real columns take floats widened to double, so 0.1 stored as a float reads back as 0.1f. A
    // bitfield is read unsigned, so 4294967295 stays positive, and a bool channel gives 1 for any
    // nonzero value.
    const ConversionCase cases[] = {
        {"Speed", k_bitfield, 4294967295.0, 4294967295.0},
        {"Speed", k_char, 200, 200},
        {"Speed", k_bool, 3, 1},
        {"Speed", k_bool, 0, 0},
        {"Speed", k_int, -5, -5},
        {"Speed", k_float, 0.1, static_cast<double>(0.1f)},
        {"Speed", k_double, 0.1, 0.1},
        {"SessionTime", k_float, 1.5, 1.5},
        {"LapDistPct", k_double, -0.0, -0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " type " << c.type << " value " << c.value);
        SampleTable t = one_row(c.channel, c.type, c.value);
        double got = std::string(c.channel) == "Speed"         ? t.speed_ms[0]
                     : std::string(c.channel) == "SessionTime" ? t.session_time_s[0]
                                                               : t.lap_dist_pct[0];
        // Comparing bit patterns tells -0.0 apart from 0.0, which == treats as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected));
    }
}

TEST(SampleTableReader, NaNBecomesTheCanonicalNaN) {
    Recording r;
    r.required().channel("Speed", k_float).channel("RPM", k_double);
    r.w.add_record();
    // set_bits writes exact bit patterns, bypassing whatever set() would do with the value. Each
    // pattern differs from the canonical one, and all three columns must read back canonical.
    r.w.set_bits(r.ids.at("Speed"), std::uint32_t{0xFFC00001});        // negative NaN with payload
    r.w.set_bits(r.ids.at("RPM"), std::uint64_t{0x7FF0000000000001});  // signalling NaN
    r.w.set_bits(r.ids.at("SessionTime"), std::uint64_t{0xFFF8000000000000});
    auto t = r.read();
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_TRUE(is_canonical_nan(t->speed_ms[0]));
    EXPECT_TRUE(is_canonical_nan(t->rpm[0]));
    EXPECT_TRUE(is_canonical_nan(t->session_time_s[0]));
    EXPECT_TRUE(is_canonical_nan(t->lap_dist_m[0]));  // absent channel
}

TEST(SampleTableReader, ConversionsToBool) {
    // A flag is true for any nonzero value, NaN included, and false for both zeros. So -0.0 gives
    // false, while 1e-300 and a char of 128 give true.
    const ConversionCase cases[] = {
        {"IsOnTrack", k_float, -0.0, 0},    {"IsOnTrack", k_float, 0.0, 0},
        {"IsOnTrack", k_double, k_nan, 1},  {"IsOnTrack", k_float, k_nan, 1},
        {"IsOnTrack", k_double, 1e-300, 1}, {"IsOnTrack", k_int, 2, 1},
        {"IsOnTrack", k_int, 0, 0},         {"IsOnTrack", k_char, 0, 0},
        {"IsOnTrack", k_char, 128, 1},      {"OnPitRoad", k_bitfield, 2147483648.0, 1},
        {"OnPitRoad", k_bool, 1, 1},        {"OnPitRoad", k_bool, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " type " << c.type << " value " << c.value);
        SampleTable t = one_row(c.channel, c.type, c.value);
        bool got = std::string(c.channel) == "IsOnTrack" ? t.is_on_track[0] : t.on_pit_road[0];
        EXPECT_EQ(got, c.expected != 0);
    }
}

TEST(SampleTableReader, TrackSurface) {
    // track_surface holds the raw value plus one when it lies in -1..3, and 5 otherwise. Reals are
    // first truncated toward zero: 2.9 gives 2 and then 3, -1.5 gives -1 and then 0, and -0.5
    // gives 0 and then 1. A bitfield of 4294967295 reads as -1 and gives 0, while a char of 255 is
    // out of range and gives 5.
    const ConversionCase cases[] = {
        {"PlayerTrackSurface", k_int, -1, 0},
        {"PlayerTrackSurface", k_int, 0, 1},
        {"PlayerTrackSurface", k_int, 3, 4},
        {"PlayerTrackSurface", k_int, 4, 5},
        {"PlayerTrackSurface", k_int, -2, 5},
        {"PlayerTrackSurface", k_int, 2147483647, 5},
        {"PlayerTrackSurface", k_int, -2147483648.0, 5},
        {"PlayerTrackSurface", k_float, 2.9, 3},
        {"PlayerTrackSurface", k_double, -1.5, 0},
        {"PlayerTrackSurface", k_double, -0.5, 1},
        // Non-finite values are no location at all.
        {"PlayerTrackSurface", k_float, k_nan, 5},
        {"PlayerTrackSurface", k_double, k_nan, 5},
        {"PlayerTrackSurface", k_double, -k_inf, 5},
        {"PlayerTrackSurface", k_bool, 0, 1},
        {"PlayerTrackSurface", k_bool, 1, 2},
        {"PlayerTrackSurface", k_char, 255, 5},
        {"PlayerTrackSurface", k_char, 3, 4},
        {"PlayerTrackSurface", k_bitfield, 4294967295.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        SampleTable t = one_row(c.channel, c.type, c.value);
        EXPECT_EQ(t.track_surface[0], static_cast<std::uint8_t>(c.expected));
    }
}

TEST(SampleTableReader, OnlyElementZeroAndOnlyWhereItFits) {
    // SessionTime double @0, Lap int @8, LapDistPct float @12, Speed float x3 @16.
    Recording r;
    // Speed is an array of three floats; only element 0 feeds speed_ms.
    r.required().channel("Speed", k_float, 3);
    r.w.add_record();
    r.set("SessionTime", 1.0);
    r.set("Lap", 4);
    r.set("LapDistPct", 0.5);
    r.set("Speed", 11.0, 0);
    r.set("Speed", 22.0, 1);
    r.set("Speed", 33.0, 2);
    // 8 + 4 + 4 + 3 * 4 = 28 bytes, matching the layout listed above.
    ASSERT_EQ(r.w.record_len(), 28u);
    Bytes full = r.w.build();
    auto file = parse_ibt_copy(full);
    ASSERT_TRUE(file.ok()) << file.error();
    // Takes the first parsed record's bytes, so they can be cut to chosen lengths and fed through
    // VectorRecords.
    auto rec = IbtRecords(*file).record(0);
    ASSERT_TRUE(rec.has_value());

    VectorRecords records;
    records.records.emplace_back(rec->begin(), rec->end());         // whole record
    // The 19 bytes cover SessionTime, Lap and LapDistPct, which end at byte 16, but hold only
    // three of Speed[0]'s four bytes, so Speed alone is unreadable.
    records.records.emplace_back(rec->begin(), rec->begin() + 19);  // Speed[0] cut short
    // SessionTime needs 8 bytes, so it reads as NaN, and Lap at offset 8 reads as 0.
    records.records.emplace_back(rec->begin(), rec->begin() + 4);   // nothing fits
    // read_sample_table takes the channel table and any RecordSource, so the file's channel
    // offsets are applied to the hand-made records.
    auto t = read_sample_table(file->channel_table, records);
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_EQ(sample_table_len(*t), 3u);
    EXPECT_EQ(t->speed_ms[0], 11.0);
    // A field that does not fit gets the same default as an absent channel; the table as a whole
    // still succeeds.
    EXPECT_TRUE(is_canonical_nan(t->speed_ms[1]));
    EXPECT_EQ(t->session_time_s[1], 1.0);
    EXPECT_EQ(t->lap[1], 4);
    EXPECT_EQ(t->lap_dist_pct[1], 0.5);
    EXPECT_TRUE(is_canonical_nan(t->session_time_s[2]));
    EXPECT_EQ(t->lap[2], 0);
}

TEST(SampleTableReader, ASourceThatGivesNoneEndsTheTable) {
    Recording r;
    r.required();
    r.w.add_record();
    auto file = parse_ibt_copy(r.w.build());
    ASSERT_TRUE(file.ok()) << file.error();
    VectorRecords records;
    // Each 16-byte record matches the required layout (double at 0, int at 8, float at 12), with
    // Lap set to the record index.
    for (int i = 0; i < 10; ++i) {
        Bytes rec(16, 0);
        const std::int32_t lap = i;
        std::memcpy(rec.data() + 8, &lap, 4);
        records.records.push_back(rec);
    }
    // record_count still reports 10, so getting five rows shows the reader stops at the first
    // missing record instead of trusting the count.
    records.none_at = 5;
    auto t = read_sample_table(file->channel_table, records);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(sample_table_len(*t), 5u);
    for_each_column(
        *t, [](const char* name, const auto& column) { EXPECT_EQ(column.size(), 5u) << name; });
    EXPECT_EQ(t->lap, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    // The parsed file declares only the required channels, so every optional one is missing.
    EXPECT_EQ(t->missing_channels.size(), k_optional.size());
}

TEST(SampleTableReader, TrailingPartialRecordIsNotASample) {
    Recording r;
    r.required();
    for (int i = 0; i < 3; ++i) {
        r.w.add_record();
        r.set("Lap", i + 1);
    }
    // The 15 trailing bytes are one short of a 16-byte record, so only the three whole records
    // become samples.
    r.w.append_raw(std::string(15, '\x01'));
    auto t = r.read();
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->lap, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(SampleTable, LengthAndTruncation) {
    // Every column starts five entries long, filled with defaults such as 5 for track_surface and
    // canonical NaN for reals.
    SampleTable t = new_sample_table(5);
    // A length above the current one leaves the columns as they are.
    truncate_sample_table(t, 10);
    EXPECT_EQ(sample_table_len(t), 5u);
    t.gear.resize(3);
    // The table's length is its shortest column, here gear after shrinking to 3.
    EXPECT_EQ(sample_table_len(t), 3u);
    t.missing_channels = {"Speed"};
    // Only columns longer than 4 are cut; shorter columns and missing_channels are untouched.
    truncate_sample_table(t, 4);
    EXPECT_EQ(t.speed_ms.size(), 4u);
    EXPECT_EQ(t.gear.size(), 3u);
    EXPECT_EQ(t.missing_channels.size(), 1u);
    EXPECT_EQ(t.track_surface[0], 5);
    EXPECT_TRUE(is_canonical_nan(t.brake[3]));
}

}  // namespace
}  // namespace qel
