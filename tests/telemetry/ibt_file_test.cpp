/*
 * Tests the .ibt reader: how it parses the main header, disk sub-header, channel headers, session
 * text and record area, the checks it makes and which failing check decides the error, the record
 * and value views, the text helpers, and opening from disk. Most inputs are built with the test
 * IbtWriter and then changed one field at a time. One input is laid out byte by byte, so the
 * offsets are checked apart from the writer. parse works on bytes in memory, while open_ibt starts
 * from a path and streams its records.
 */
#include "telemetry/ibt_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "model/error.h"
#include "platform/path_text.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Result<IbtFile, IbtError> parse(const Bytes& bytes) { return parse_ibt_copy(bytes); }

// Turns a result into text for EXPECT_EQ: the English error text, or "<parsed>" on success, so an
// unexpected success still fails with a readable message.
std::string error_en(const Result<IbtFile, IbtError>& r) {
    return r.ok() ? std::string("<parsed>") : r.error().text_in(Language::En);
}

// A small valid recording: two channels, a session text, three records.
IbtWriter small_writer() {
    // SessionTime is a double at record offset 0 and Lap an int at offset 8, so each record is 12
    // bytes. The three records hold times 0, 0.5 and 1.0 with laps 0, 1 and 2.
    IbtWriter w;
    auto t = w.add_channel({.name = "SessionTime", .type = ibt_type::k_double, .unit = "s"});
    auto lap = w.add_channel({.name = "Lap", .type = ibt_type::k_int});
    w.set_session_info("---\nWeekendInfo:\n TrackName: x\n");
    for (int i = 0; i < 3; ++i) {
        w.add_record();
        w.set(t, i * 0.5);
        w.set(lap, i);
    }
    return w;
}

TEST(IbtFile, ParsesHeadersChannelsSessionTextAndRecords) {
    IbtWriter w = small_writer();
    // The header checks leave these fields alone, so the unusual values show that they are kept as
    // read.
    w.header().version = -7;
    w.header().status = 99;
    w.header().tick_rate = 360;
    w.header().session_info_update = 4;
    // The disk sub-header declares 777 records while only three are written; the reader keeps that
    // number as it was declared and counts the records from the file size.
    w.disk() = {.start_unix = -1700000000,
                .session_start_time_s = 1.25,
                .session_end_time_s = 99.5,
                .lap_count = 12,
                .record_count = 777};
    auto r = parse(w.build());
    ASSERT_TRUE(r.ok()) << r.error();
    const IbtFile& f = *r;
    EXPECT_EQ(f.header.version, -7);
    EXPECT_EQ(f.header.status, 99);
    EXPECT_EQ(f.header.tick_rate, 360);
    EXPECT_EQ(f.header.session_info_update, 4);
    EXPECT_EQ(f.header.num_vars, 2);
    // A buf_len of 12 is the 8-byte double plus the 4-byte int.
    EXPECT_EQ(f.header.buf_len, 12);
    EXPECT_EQ(f.disk_sub_header.start_unix, -1700000000);
    EXPECT_EQ(f.disk_sub_header.session_start_time_s, 1.25);
    EXPECT_EQ(f.disk_sub_header.session_end_time_s, 99.5);
    EXPECT_EQ(f.disk_sub_header.lap_count, 12);
    EXPECT_EQ(f.disk_sub_header.record_count, 777);  // as declared; the reader counts itself
    EXPECT_EQ(f.record_count, 3u);
    EXPECT_EQ(f.buf_len, 12u);
    EXPECT_EQ(f.session_info_text, "---\nWeekendInfo:\n TrackName: x\n");
    // A file parsed from memory has no path; only open_ibt sets one.
    EXPECT_FALSE(f.path.has_value());
    ASSERT_EQ(f.channel_table.channels.size(), 2u);
    EXPECT_EQ(f.channel_table.record_len, 12u);
    const Channel& lap = f.channel_table.channels[1];
    EXPECT_EQ(lap, (Channel{.index = 1,
                            .name = "Lap",
                            .ty = ChannelType::Int,
                            .offset = 8,
                            .count = 1,
                            .count_as_time = false,
                            .description = "",
                            .unit = ""}));
    EXPECT_EQ(f.channel_table.channels[0].unit, "s");

    IbtRecords records(f);
    ASSERT_EQ(records.record_count(), 3u);
    // Record 2 is the third record, with lap 2 and time 2 × 0.5 = 1.0.
    auto rec = records.record(2);
    ASSERT_TRUE(rec.has_value());
    auto values = channel_values(lap, *rec);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], ChannelValue::of_int(2));
    EXPECT_EQ(channel_values(f.channel_table.channels[0], *rec)[0], ChannelValue::of_double(1.0));
}

// A recording written byte by byte from the layout in ibt_file.h, without
// the test writer, so that an offset wrong in both the reader and the writer
// cannot pass. Every field holds a value of its own; the table, the text and
// the records are placed away from where the writer would put them.
TEST(IbtFile, HandWrittenLayout) {
    // The buffer starts as 1000 zero bytes, so every field that is not written reads 0. put copies
    // a value's bytes in the machine's own order.
    Bytes b(1000, 0);
    auto put = [&b](std::size_t at, auto value) {
        std::memcpy(b.data() + at, &value, sizeof value);
    };
    auto put_text = [&b](std::size_t at, std::string_view text) {
        std::memcpy(b.data() + at, text.data(), text.size());
    };
    // Main header.
    put(0, std::int32_t{2});     // version
    put(4, std::int32_t{5});     // status
    put(8, std::int32_t{360});   // tick_rate
    put(12, std::int32_t{17});   // session_info_update
    put(16, std::int32_t{12});   // session_info_len
    put(20, std::int32_t{600});  // session_info_offset
    put(24, std::int32_t{2});    // num_vars
    put(28, std::int32_t{200});  // var_header_offset
    put(32, std::int32_t{3});    // num_buf
    put(36, std::int32_t{16});   // buf_len
    put(40, std::int64_t{-1});   // reserved
    // Only the first num_buf = 3 buffers compete. The one with the highest tick count, 41 at index
    // 1, sets the record offset to 900, so the zeros at 700 and 800 are not taken as records.
    put(48, std::int32_t{40});   // var_bufs[0].tick_count
    put(52, std::int32_t{700});  // var_bufs[0].buf_offset
    put(64, std::int32_t{41});   // var_bufs[1].tick_count: the newest
    put(68, std::int32_t{900});  // var_bufs[1].buf_offset
    put(80, std::int32_t{39});   // var_bufs[2].tick_count
    put(84, std::int32_t{800});  // var_bufs[2].buf_offset
    // The fourth buffer lies beyond num_buf, yet it is still stored in the header with its
    // negative offset, as the comparison below shows.
    put(96, std::int32_t{99});   // var_bufs[3]: beyond num_buf
    put(100, std::int32_t{-5});
    // Disk sub-header.
    put(112, std::int64_t{1700000123});  // start_unix
    put(120, 12.5);                      // session_start_time_s
    put(128, 3612.5);                    // session_end_time_s
    put(136, std::int32_t{4});           // lap_count
    put(140, std::int32_t{6});           // record_count as declared
    // Variable headers at 200, 144 bytes each.
    put(200, std::int32_t{5});  // double
    put(204, std::int32_t{0});  // offset
    put(208, std::int32_t{1});  // count
    b[212] = 1;                 // count_as_time
    put_text(216, "SessionTime");
    put_text(248, "Seconds since session start");
    put_text(312, "s");
    put(344, std::int32_t{2});  // int
    put(348, std::int32_t{8});
    // Lap has count 2, so it fills record bytes 8 to 15 with two ints.
    put(352, std::int32_t{2});
    put_text(360, "Lap");
    put_text(392, "Laps started");
    put_text(456, "laps");
    // Session text at 600: its zero ends it before the area does.
    put_text(600, "a: 1\r\nb: 2");
    // Records at 900: two whole ones and a partial third.
    for (int i = 0; i < 2; ++i) {
        // Record i starts at 900 + 16i, with the double at +0 and Lap's two ints at +8 and +12.
        put(900 + 16 * i, 100.0 + i);
        put(908 + 16 * i, std::int32_t{7 + i});
        put(912 + 16 * i, std::int32_t{20 + i});
    }
    // The file is 941 bytes in all. After the two whole records only 9 of the third record's 16
    // bytes remain, so the count is 2.
    b.resize(900 + 2 * 16 + 9);

    auto r = parse(b);
    ASSERT_TRUE(r.ok()) << r.error();
    const IbtFile& f = *r;
    IbtHeader h;
    h.version = 2;
    h.status = 5;
    h.tick_rate = 360;
    h.session_info_update = 17;
    h.session_info_len = 12;
    h.session_info_offset = 600;
    h.num_vars = 2;
    h.var_header_offset = 200;
    h.num_buf = 3;
    h.buf_len = 16;
    h.var_bufs = {VarBuf{40, 700}, VarBuf{41, 900}, VarBuf{39, 800}, VarBuf{99, -5}};
    EXPECT_EQ(f.header, h);
    EXPECT_EQ(f.disk_sub_header.start_unix, 1700000123);
    EXPECT_EQ(f.disk_sub_header.session_start_time_s, 12.5);
    EXPECT_EQ(f.disk_sub_header.session_end_time_s, 3612.5);
    EXPECT_EQ(f.disk_sub_header.lap_count, 4);
    // The declared 6 stays as written, unlike record_count, which the reader counts.
    EXPECT_EQ(f.disk_sub_header.record_count, 6);
    EXPECT_EQ(f.channel_table.channels,
              (std::vector<Channel>{{.index = 0,
                                     .name = "SessionTime",
                                     .ty = ChannelType::Double,
                                     .offset = 0,
                                     .count = 1,
                                     .count_as_time = true,
                                     .description = "Seconds since session start",
                                     .unit = "s"},
                                    {.index = 1,
                                     .name = "Lap",
                                     .ty = ChannelType::Int,
                                     .offset = 8,
                                     .count = 2,
                                     .count_as_time = false,
                                     .description = "Laps started",
                                     .unit = "laps"}}));
    // The area is 12 bytes but its text is only 10, and the zero after it ends the text; the CR LF
    // becomes LF.
    EXPECT_EQ(f.session_info_text, "a: 1\nb: 2");
    EXPECT_EQ(f.buf_offset, 900u);
    EXPECT_EQ(f.buf_len, 16u);
    EXPECT_EQ(f.record_count, 2u);
    IbtRecords records(f);
    auto rec = records.record(1);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(channel_values(f.channel_table.channels[0], *rec),
              (std::vector<ChannelValue>{ChannelValue::of_double(101.0)}));
    EXPECT_EQ(channel_values(f.channel_table.channels[1], *rec),
              (std::vector<ChannelValue>{ChannelValue::of_int(8), ChannelValue::of_int(21)}));
}

// The main header takes 112 bytes and the disk sub-header 32 more. So a file cut below 112 bytes
// asks for 112, and one of 112 to 143 bytes asks for 144. Each case is a prefix of a valid file.
TEST(IbtFile, TooShortFiles) {
    const Bytes full = small_writer().build();
    struct Case {
        std::size_t size;
        std::uint64_t needed;
    } cases[] = {{0, 112}, {100, 112}, {111, 112}, {112, 144}, {143, 144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes b(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.size));
        auto r = parse(b);
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.error().is<IbtError::TooShort>()) << r.error();
        EXPECT_EQ(r.error().as<IbtError::TooShort>().needed, c.needed);
        EXPECT_EQ(r.error().as<IbtError::TooShort>().actual, c.size);
    }
}

TEST(IbtFile, BareHeadersWithoutChannelsOrRecords) {
    // A writer with no channels and no session text builds exactly the 144 header bytes. A record
    // offset at the end, one past it or far beyond is accepted each time and gives no records.
    for (std::int32_t buf_offset : {144, 145, 100000}) {
        IbtWriter w;
        w.header().session_info_offset = 0;
        // Only buffer 0 gets a tick count (1, against the others' 0), so it is the newest.
        w.header().var_bufs = std::array<IbtVarBufDef, 4>{{{1, buf_offset}}};
        Bytes b = w.build();
        ASSERT_EQ(b.size(), 144u);
        auto r = parse(b);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->channel_table.channels.empty());
        EXPECT_EQ(find_channel(r->channel_table, "Lap"), nullptr);
        EXPECT_EQ(r->session_info_text, "");
        EXPECT_EQ(r->buf_offset, static_cast<std::uint64_t>(buf_offset));
        EXPECT_EQ(r->record_count, 0u);
        EXPECT_EQ(IbtRecords(*r).record(0), std::nullopt);
    }
}

// A minimal header that validate_ibt_header accepts; each case below changes one or two fields of
// it. Its one buffer has tick 1 and offset 144.
IbtHeader valid_header() {
    IbtHeader h;
    h.tick_rate = 60;
    h.num_vars = 0;
    h.buf_len = 8;
    h.var_header_offset = 144;
    h.session_info_offset = 144;
    h.session_info_len = 0;
    h.num_buf = 1;
    h.var_bufs[0] = {1, 144};
    return h;
}

// The checks are: tickRate above 0, numVars from 0 to 10000, bufLen from 1 to 1048576,
// varHeaderOffset and the YAML area not negative, and the newest buffer's offset not negative.
// Both ends of each range are tried.
TEST(IbtFile, HeaderChecks) {
    struct Case {
        const char* name;
        std::function<void(IbtHeader&)> change;
        const char* en;  // nullptr: accepted
        const char* pl;
    };
    const Case cases[] = {
        {"tick rate 0", [](IbtHeader& h) { h.tick_rate = 0; }, "tickRate must be positive, got 0",
         "tickRate musi być dodatni, jest 0"},
        {"tick rate negative", [](IbtHeader& h) { h.tick_rate = -60; },
         "tickRate must be positive, got -60", "tickRate musi być dodatni, jest -60"},
        {"num vars 10000", [](IbtHeader& h) { h.num_vars = 10000; }, nullptr, nullptr},
        {"num vars 10001", [](IbtHeader& h) { h.num_vars = 10001; },
         "numVars outside the range 0..=10000: 10001", "numVars poza zakresem 0..=10000: 10001"},
        {"num vars -1", [](IbtHeader& h) { h.num_vars = -1; },
         "numVars outside the range 0..=10000: -1", "numVars poza zakresem 0..=10000: -1"},
        {"buf len 1048576", [](IbtHeader& h) { h.buf_len = 1048576; }, nullptr, nullptr},
        {"buf len 1", [](IbtHeader& h) { h.buf_len = 1; }, nullptr, nullptr},
        {"buf len 0", [](IbtHeader& h) { h.buf_len = 0; },
         "bufLen outside the range 1..=1048576: 0", "bufLen poza zakresem 1..=1048576: 0"},
        {"buf len 1048577", [](IbtHeader& h) { h.buf_len = 1048577; },
         "bufLen outside the range 1..=1048576: 1048577",
         "bufLen poza zakresem 1..=1048576: 1048577"},
        {"buf len min", [](IbtHeader& h) { h.buf_len = std::numeric_limits<std::int32_t>::min(); },
         "bufLen outside the range 1..=1048576: -2147483648",
         "bufLen poza zakresem 1..=1048576: -2147483648"},
        {"var header offset -1", [](IbtHeader& h) { h.var_header_offset = -1; },
         "negative varHeaderOffset: -1", "ujemny varHeaderOffset: -1"},
        {"session offset -1", [](IbtHeader& h) { h.session_info_offset = -1; },
         "negative YAML area: offset -1, length 0", "ujemny obszar YAML: offset -1, długość 0"},
        {"session length -1",
         [](IbtHeader& h) {
             h.session_info_offset = 0;
             h.session_info_len = -1;
         },
         "negative YAML area: offset 0, length -1", "ujemny obszar YAML: offset 0, długość -1"},
        {"newest buf offset -1", [](IbtHeader& h) { h.var_bufs[0].buf_offset = -1; },
         "negative bufOffset: -1", "ujemny bufOffset: -1"},
        {"older buf offset -1",
         [](IbtHeader& h) {
             // Buffer 0 has the negative offset, but buffer 1 with tick 2 is the newest, so only
             // buffer 1's offset is checked.
             h.num_buf = 2;
             h.var_bufs[0] = {1, -1};
             h.var_bufs[1] = {2, 144};
         },
         nullptr, nullptr},
        {"newest of two buf offset -5",
         [](IbtHeader& h) {
             h.num_buf = 2;
             h.var_bufs[1] = {2, -5};
         },
         "negative bufOffset: -5", "ujemny bufOffset: -5"},
        {"unchecked words",
         [](IbtHeader& h) {
             // None of these fields is checked. With num_buf -3 only buffer 0 is considered, so
             // the negative offset of buffer 2 is not looked at.
             h.version = -1;
             h.status = -1;
             h.session_info_update = -1;
             h.num_buf = -3;
             h.var_bufs[2].buf_offset = -9;
         },
         nullptr, nullptr},
        // Several faults: the earlier check decides.
        {"tick rate before num vars",
         [](IbtHeader& h) {
             // The fault that gets reported shows the order of the checks: tickRate, numVars,
             // bufLen, varHeaderOffset, YAML area, bufOffset.
             h.tick_rate = 0;
             h.num_vars = -1;
         },
         "tickRate must be positive, got 0", "tickRate musi być dodatni, jest 0"},
        {"num vars before buf len",
         [](IbtHeader& h) {
             h.num_vars = -1;
             h.buf_len = 0;
         },
         "numVars outside the range 0..=10000: -1", "numVars poza zakresem 0..=10000: -1"},
        {"buf len before var header offset",
         [](IbtHeader& h) {
             h.buf_len = 0;
             h.var_header_offset = -1;
         },
         "bufLen outside the range 1..=1048576: 0", "bufLen poza zakresem 1..=1048576: 0"},
        {"var header offset before yaml",
         [](IbtHeader& h) {
             h.var_header_offset = -1;
             h.session_info_len = -2;
         },
         "negative varHeaderOffset: -1", "ujemny varHeaderOffset: -1"},
        {"yaml before buf offset",
         [](IbtHeader& h) {
             h.session_info_len = -2;
             h.var_bufs[0].buf_offset = -1;
         },
         "negative YAML area: offset 144, length -2", "ujemny obszar YAML: offset 144, długość -2"},
    };
    // Each case starts again from valid_header. A rejection must be an InvalidHeader whose reason
    // is the expected pair and whose full texts add the "invalid header" prefix.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IbtHeader h = valid_header();
        c.change(h);
        auto r = validate_ibt_header(h);
        if (c.en == nullptr) {
            EXPECT_TRUE(r.ok()) << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.error().is<IbtError::InvalidHeader>()) << r.error();
        EXPECT_EQ(r.error().as<IbtError::InvalidHeader>().reason, (Bilingual{c.en, c.pl}));
        EXPECT_EQ(r.error().text_in(Language::En), std::string("invalid header: ") + c.en);
        EXPECT_EQ(r.error().text_in(Language::Pl), std::string("nieprawidłowy nagłówek: ") + c.pl);
    }
}

// newest_buffer treats num_buf as if clamped to 1..4 (0 and -3 act as 1, 9 as 4) and picks the
// highest tick count. On a tie the later buffer wins, so {5, 7, 7, 9} with 3 buffers gives index
// 2. The offsets 100 + k show which buffer came back.
TEST(IbtFile, NewestBuffer) {
    struct Case {
        std::int32_t num_buf;
        std::array<std::int32_t, 4> ticks;
        std::size_t expected;
    } cases[] = {
        {0, {1, 9, 9, 9}, 0},     {1, {1, 9, 9, 9}, 0}, {-3, {1, 9, 9, 9}, 0}, {2, {5, 7, 9, 9}, 1},
        {3, {5, 7, 7, 9}, 2},     {4, {5, 7, 7, 9}, 3}, {9, {5, 7, 7, 9}, 3},  {9, {9, 7, 7, 9}, 3},
        {4, {-1, -5, -2, -3}, 0}, {2, {7, 5, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "num_buf " << c.num_buf << " expected " << c.expected);
        IbtHeader h = valid_header();
        h.num_buf = c.num_buf;
        for (std::size_t k = 0; k < 4; ++k)
            h.var_bufs[k] = {c.ticks[k], static_cast<std::int32_t>(100 + k)};
        EXPECT_EQ(newest_buffer(h),
                  (VarBuf{c.ticks[c.expected], static_cast<std::int32_t>(100 + c.expected)}));
    }
}

// Buffers 1 and 2 tie at tick 7, so the later one, at 148, is used, and from there to the end of
// the file there is room for two 4-byte records. Buffer 0's offset -1 is not checked because that
// buffer is not the newest.
TEST(IbtFile, NewestBufferDecidesWhereRecordsStart) {
    IbtWriter w;
    w.header().buf_len = 4;
    w.header().num_buf = 3;
    w.header().var_bufs = std::array<IbtVarBufDef, 4>{{{5, -1}, {7, 144}, {7, 148}, {99, -1}}};
    w.append_raw(std::string(12, 'x'));
    auto r = parse(w.build());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->buf_offset, 148u);
    EXPECT_EQ(r->record_count, 2u);
}

TEST(IbtFile, RecordsStopBeforeATrailingPartialRecord) {
    IbtWriter w;
    // With records at 1000 and a 250-byte area, the file is 1250 bytes, and (1250 - 1000) / 100
    // gives 2 records; the last 50 bytes are dropped. Each area byte holds its own index, so
    // record 1 begins with byte 100.
    w.header().buf_len = 100;
    w.records_at = 1000;
    std::string area(250, 0);
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<char>(i);
    w.append_raw(area);
    Bytes b = w.build();
    ASSERT_EQ(b.size(), 1250u);
    auto r = parse(b);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->buf_offset, 1000u);
    EXPECT_EQ(r->record_count, 2u);
    IbtRecords records(*r);
    EXPECT_EQ(records.record_count(), 2u);
    auto rec1 = records.record(1);
    ASSERT_TRUE(rec1.has_value());
    EXPECT_EQ(rec1->data(), r->bytes.data() + 1100);  // a view, not a copy
    EXPECT_EQ(rec1->size(), 100u);
    EXPECT_EQ((*rec1)[0], 100);
    EXPECT_EQ(records.record(2), std::nullopt);

    // A view built by hand over a shorter buffer gives none past its data.
    IbtRecords clipped(ByteView(b.data(), 1150), 1000, 100);
    EXPECT_EQ(clipped.record_count(), 1u);
    EXPECT_EQ(clipped.record(1), std::nullopt);
    // The arguments are file length, record offset and record length. The count is 0 when the
    // offset lies at or past the end, and 0 when the record length is 0.
    EXPECT_EQ(ibt_record_count(1250, 1251, 100), 0u);
    EXPECT_EQ(ibt_record_count(1250, 1250, 100), 0u);
    EXPECT_EQ(ibt_record_count(1250, 0, 0), 0u);
}

TEST(IbtFile, RecordViewGuardsAgainstOverflow) {
    Bytes data(16, 0);
    IbtRecords r(ByteView(data), 0, 8);
    // The largest index times 8 would wrap around 64 bits to a small offset, and record must give
    // nothing.
    EXPECT_EQ(r.record(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

struct ChannelCase {
    const char* name;
    std::vector<IbtChannelDef> channels;
    std::optional<std::int32_t> buf_len;
    const char* en;  // nullptr: parses
    const char* pl;
};

// A channel needs a known type (6, 7, 9 and -1 are rejected), a non-negative offset and a count
// above 0, and offset + count × size must not pass bufLen. A pair of doubles at offset 4 ends at 4
// + 16 = 20 and fits 20 bytes; at offset 5 it ends at 21.
TEST(IbtFile, ChannelHeaderChecks) {
    using namespace ibt_type;
    // The huge case ends at 2147483647 + 2147483647 × 8 = 19327352823, which is reported whole,
    // beyond 32 bits.
    const ChannelCase cases[] = {
        {"type 6",
         {{.name = "A", .type = 6}},
         std::nullopt,
         "invalid header of channel no. 0: unknown type 6",
         "nieprawidłowy nagłówek kanału nr 0: nieznany typ 6"},
        {"type -1",
         {{.name = "A", .type = -1}},
         std::nullopt,
         "invalid header of channel no. 0: unknown type -1",
         "nieprawidłowy nagłówek kanału nr 0: nieznany typ -1"},
        {"count 0",
         {{.name = "A", .type = k_int, .count = 0, .offset = 0}},
         4,
         "invalid header of channel no. 0: offset 0, count 0",
         "nieprawidłowy nagłówek kanału nr 0: offset 0, count 0"},
        {"negative offset",
         {{.name = "A", .type = k_int, .offset = -4}},
         4,
         "invalid header of channel no. 0: offset -4, count 1",
         "nieprawidłowy nagłówek kanału nr 0: offset -4, count 1"},
        {"ends at buf_len",
         {{.name = "A", .type = k_double, .count = 2, .offset = 4}},
         20,
         nullptr,
         nullptr},
        {"ends one byte later",
         {{.name = "A", .type = k_double, .count = 2, .offset = 5}},
         20,
         "invalid header of channel no. 0: the channel ends at byte 21, but the record has 20 B",
         "nieprawidłowy nagłówek kanału nr 0: kanał kończy się na bajcie 21, a rekord ma 20 B"},
        {"huge count",
         {{.name = "A", .type = k_double, .count = 2147483647, .offset = 2147483647}},
         8,
         "invalid header of channel no. 0: the channel ends at byte 19327352823, but the record "
         "has 8 B",
         "nieprawidłowy nagłówek kanału nr 0: kanał kończy się na bajcie 19327352823, a rekord ma "
         "8 B"},
        // The first bad header decides; inside one header: type, offset and count, end.
        {"first bad header",
         {{.name = "A", .type = k_int}, {.name = "B", .type = 9}, {.name = "C", .type = -2}},
         std::nullopt,
         "invalid header of channel no. 1: unknown type 9",
         "nieprawidłowy nagłówek kanału nr 1: nieznany typ 9"},
        {"type before count",
         {{.name = "A", .type = 7, .count = 0, .offset = 0}},
         4,
         "invalid header of channel no. 0: unknown type 7",
         "nieprawidłowy nagłówek kanału nr 0: nieznany typ 7"},
        {"count before end",
         {{.name = "A", .type = k_int, .count = 0, .offset = 100}},
         4,
         "invalid header of channel no. 0: offset 100, count 0",
         "nieprawidłowy nagłówek kanału nr 0: offset 100, count 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IbtWriter w;
        for (const auto& ch : c.channels) w.add_channel(ch);
        // Each case builds its own writer; without a buf_len the writer's own record length is
        // used.
        if (c.buf_len) w.header().buf_len = *c.buf_len;
        auto r = parse(w.build());
        if (c.en == nullptr) {
            EXPECT_TRUE(r.ok()) << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.error().is<IbtError::InvalidChannel>()) << r.error();
        EXPECT_EQ(r.error().text_in(Language::En), c.en);
        EXPECT_EQ(r.error().text_in(Language::Pl), c.pl);
    }
}

TEST(IbtFile, ChannelAreaErrorText) {
    // channel_area_error is an InvalidHeader, as its prefix shows, and unknown_channel_type_error
    // gives the same text the parser gives for a bad type.
    IbtError e = channel_area_error();
    EXPECT_EQ(e.text_in(Language::En), "invalid header: the channel header area exceeds the range");
    EXPECT_EQ(e.text_in(Language::Pl),
              "nieprawidłowy nagłówek: obszar nagłówków kanałów przekracza zakres");
    EXPECT_EQ(unknown_channel_type_error(3, 9).text_in(Language::En),
              "invalid header of channel no. 3: unknown type 9");
}

TEST(IbtFile, ChannelTablePastTheEndIsTooShort) {
    IbtWriter w;
    w.add_channel({.name = "A", .type = ibt_type::k_int});
    w.header().num_vars = 3;  // the table would end at 144 + 3 * 144 = 576
    Bytes b = w.build();
    // One channel header after the 144 header bytes makes 288 bytes, so the table's end at 576 is
    // reported as too short.
    ASSERT_EQ(b.size(), 288u);
    auto r = parse(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_en(r), "the file is too short: at least 576 B needed, 288 B present");
}

// Each case pairs two faults to show which check runs first: the file size for the headers, the
// header checks, the channel table's end, each channel header, then the YAML area.
TEST(IbtFile, FailureOrder) {
    struct Case {
        const char* name;
        std::function<void(IbtWriter&)> change;
        std::function<void(Bytes&)> cut;
        const char* en;
    };
    // A session length of 100000 pushes the YAML area past the end of the 300-byte file.
    const auto bad_yaml = [](IbtWriter& w) { w.header().session_info_len = 100000; };
    const Case cases[] = {
        {"short before header check", [](IbtWriter& w) { w.header().tick_rate = 0; },
         [](Bytes& b) { b.resize(143); },
         "the file is too short: at least 144 B needed, 143 B present"},
        {"header check before table end",
         [](IbtWriter& w) {
             // A numVars of 5 would need 864 bytes, but the negative varHeaderOffset is found
             // first.
             w.header().num_vars = 5;
             w.header().var_header_offset = -1;
         },
         nullptr, "invalid header: negative varHeaderOffset: -1"},
        {"table end before channel checks",
         [](IbtWriter& w) {
             w.add_channel({.name = "A", .type = 9});
             // Forty headers end at 144 + 40 × 144 = 5904, past the 300-byte file (144 header
             // bytes, one channel header and 12 text bytes), so the bad type is never reported.
             w.header().num_vars = 40;
         },
         nullptr, "the file is too short: at least 5904 B needed, 300 B present"},
        {"channel check before yaml area",
         [&](IbtWriter& w) {
             w.add_channel({.name = "A", .type = 9});
             bad_yaml(w);
         },
         nullptr, "invalid header of channel no. 0: unknown type 9"},
        {"yaml area",
         [&](IbtWriter& w) {
             // A channel of the writer's default type places the YAML area at 288, right after its
             // header, where the length of 100000 no longer fits.
             w.add_channel({.name = "A"});
             bad_yaml(w);
         },
         nullptr,
         "the session YAML area (offset 288, length 100000 B) lies outside the file (300 B)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IbtWriter w;
        w.set_session_info("0123456789ab");
        c.change(w);
        Bytes b = w.build();
        // The cut is made to the built bytes, after the header was written with its fault.
        if (c.cut) c.cut(b);
        EXPECT_EQ(error_en(parse(b)), c.en);
    }
}

// The area must end within the file: offset + length may be at most 149, the 144 header bytes plus
// "hello". 145 + 4 = 149 fits but 145 + 5 = 150 does not; a zero length fits at 149 but not at
// 150.
TEST(IbtFile, SessionAreaBounds) {
    struct Case {
        std::int32_t offset, len;
        const char* en;  // nullptr: parses
        const char* text;
    } cases[] = {
        {144, 5, nullptr, "hello"},
        {145, 4, nullptr, "ello"},  // ends exactly at the end of the file
        {145, 5, "the session YAML area (offset 145, length 5 B) lies outside the file (149 B)",
         nullptr},
        {149, 0, nullptr, ""},  // zero length at the very end
        {150, 0, "the session YAML area (offset 150, length 0 B) lies outside the file (149 B)",
         nullptr},
        {2147483647, 2147483647,
         "the session YAML area (offset 2147483647, length 2147483647 B) lies outside the file "
         "(149 B)",
         nullptr},
    };
    // The last case's sum, 4294967294, does not fit in 32 bits, and the area must still be
    // reported as outside.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.len);
        IbtWriter w;
        w.set_session_info("hello");
        w.header().session_info_offset = c.offset;
        w.header().session_info_len = c.len;
        auto r = parse(w.build());
        if (c.en) {
            EXPECT_EQ(error_en(r), c.en);
            if (!r.ok()) {
                // The Polish text is built from the same numbers, so both languages are checked.
                EXPECT_EQ(r.error().text_in(Language::Pl),
                          "obszar YAML sesji (offset " + std::to_string(c.offset) + ", długość " +
                              std::to_string(c.len) + " B) wykracza poza plik (149 B)");
            }
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->session_info_text, c.text);
        }
    }
}

// The text ends at the first zero byte. CR LF, a lone CR and LF each become one LF, so "a\n\rb"
// gives two breaks. Each byte above 0x7F becomes the character with that code, so 0xE9 becomes é.
TEST(IbtFile, SessionText) {
    struct Case {
        std::string area;
        std::string text;
    } cases[] = {
        {std::string("\0abc", 4), ""},
        {std::string("ab\0\xff\r", 5), "ab"},  // nothing after the first zero is read
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\nb\n"},
        {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},
        {"Z\xf3\xb3w \xe9", "Zó³w é"},
        {"plain\n", "plain\n"},
    };
    for (const auto& c : cases) {
        // The trace uses the expected text, since the areas hold zeros and stray bytes.
        SCOPED_TRACE(c.text);
        IbtWriter w;
        w.set_session_info(c.area);
        auto r = parse(w.build());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->session_info_text, c.text);
    }
}

// A CR LF pair is one break and any other CR is a break of its own, so "x\n\r\n\ry" holds LF, CR
// LF and CR: three breaks.
TEST(IbtFile, NormalizeLineEndings) {
    EXPECT_EQ(normalize_line_endings("a\r\n\r\nb"), "a\n\nb");
    EXPECT_EQ(normalize_line_endings("\r"), "\n");
    EXPECT_EQ(normalize_line_endings("\r\r"), "\n\n");
    EXPECT_EQ(normalize_line_endings("x\n\r\n\ry"), "x\n\n\ny");
    EXPECT_EQ(normalize_line_endings(""), "");
}

// A 32-byte name and a 64-byte description fill their fields with no closing zero and are read
// whole. Text stops at the first zero, as in the unit "m\0junk". Bytes above 0x7F become the
// character with that code, so 0xB0 is °. Any nonzero count_as_time byte, here 7, reads as true.
TEST(IbtFile, ChannelTextFields) {
    IbtWriter w;
    w.add_channel({.name = std::string(32, 'N'),
                   .type = ibt_type::k_float,
                   .unit = "\xb0/s\xe9",
                   .desc = std::string(64, 'd'),
                   .count_as_time = 7});
    w.add_channel({.name = "",
                   .type = ibt_type::k_float,
                   .unit = std::string("m\0junk", 6),
                   .desc = "Na\xefve"});
    auto r = parse(w.build());
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& ch = r->channel_table.channels;
    EXPECT_EQ(ch[0].name, std::string(32, 'N'));
    EXPECT_EQ(ch[0].description, std::string(64, 'd'));
    EXPECT_EQ(ch[0].unit, "°/sé");
    EXPECT_TRUE(ch[0].count_as_time);
    EXPECT_EQ(ch[1].name, "");
    EXPECT_EQ(ch[1].unit, "m");
    EXPECT_EQ(ch[1].description, "Naïve");
    EXPECT_FALSE(ch[1].count_as_time);
    // An empty field gives an empty string.
    EXPECT_EQ(fixed_text_field(ByteView()), "");
}

// Channels are numbered by their place in the table. find_channel matches names exactly, case and
// spaces included, and returns the first of two channels with the same name; the later Speed stays
// in the table as a double.
TEST(IbtFile, DuplicateNamesKeepTheFirstInTheIndex) {
    IbtWriter w;
    w.add_channel({.name = "Speed", .type = ibt_type::k_float});
    w.add_channel({.name = "Lap", .type = ibt_type::k_int});
    w.add_channel({.name = "Speed", .type = ibt_type::k_double});
    auto r = parse(w.build());
    ASSERT_TRUE(r.ok()) << r.error();
    const ChannelTable& t = r->channel_table;
    ASSERT_EQ(t.channels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(t.channels[i].index, i);
    const Channel* speed = find_channel(t, "Speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->index, 0u);
    EXPECT_EQ(speed->ty, ChannelType::Float);
    EXPECT_EQ(t.channels[2].ty, ChannelType::Double);
    EXPECT_EQ(find_channel(t, "speed"), nullptr);
    EXPECT_EQ(find_channel(t, "Speed "), nullptr);
    EXPECT_EQ(find_channel(ChannelTable{}, "Speed"), nullptr);
}

// Elements that would reach past the record are dropped one by one. At offset 2 in a 10-byte
// record, the ints at 2 and 6 fit, while those at 10 and 14 do not.
TEST(IbtFile, ChannelValuesSkipElementsOutsideTheRecord) {
    Bytes rec(10, 0);
    const std::int32_t a = -3, b = 70000;
    std::memcpy(rec.data() + 2, &a, 4);
    std::memcpy(rec.data() + 6, &b, 4);
    Channel c{.index = 0, .name = "X", .ty = ChannelType::Int, .offset = 2, .count = 4};
    auto values = channel_values(c, rec);
    EXPECT_EQ(values,
              (std::vector<ChannelValue>{ChannelValue::of_int(-3), ChannelValue::of_int(70000)}));
    c.offset = 8;
    // At offset 8 even the first int would end at 12, past the 10 bytes.
    EXPECT_TRUE(channel_values(c, rec).empty());
    // Here offset + 4 passes the uint64 maximum, and the result must still be empty.
    c.offset = std::numeric_limits<std::uint64_t>::max() - 2;
    EXPECT_TRUE(channel_values(c, rec).empty());

    // Each type reads its own width.
    Bytes r2(8, 0);
    // 0xC8 and 0xFF read as the unsigned chars 200 and 255. As bools, byte 1 is true and the zero
    // byte 2 is false. As a 4-byte bit field, C8 FF 00 00 is 0xFFC8, lowest byte first.
    r2[0] = 0xC8;
    r2[1] = 0xFF;
    EXPECT_EQ(channel_values({.ty = ChannelType::Char, .count = 2}, r2),
              (std::vector<ChannelValue>{ChannelValue::of_char(200), ChannelValue::of_char(255)}));
    EXPECT_EQ(
        channel_values({.ty = ChannelType::Bool, .offset = 1, .count = 2}, r2),
        (std::vector<ChannelValue>{ChannelValue::of_bool(true), ChannelValue::of_bool(false)}));
    EXPECT_EQ(channel_values({.ty = ChannelType::BitField, .count = 1}, r2),
              (std::vector<ChannelValue>{ChannelValue::of_bit_field(0xFFC8)}));
    const float f = 1.5f;
    std::memcpy(r2.data() + 4, &f, 4);
    EXPECT_EQ(channel_values({.ty = ChannelType::Float, .offset = 4, .count = 1}, r2),
              (std::vector<ChannelValue>{ChannelValue::of_float(1.5f)}));
    const double d = -2.25;
    // The double overwrites bytes 0 to 7, so with count 2 only the first element fits in the 8
    // bytes.
    std::memcpy(r2.data(), &d, 8);
    EXPECT_EQ(channel_values({.ty = ChannelType::Double, .count = 2}, r2),
              (std::vector<ChannelValue>{ChannelValue::of_double(-2.25)}));
}

// Chars print as numbers and bit fields as 0x with eight lowercase hex digits. Floats use the
// shortest digits for their own width (0.1f as 0.1), -0 keeps its sign, NaN prints as NaN,
// infinities as inf, and 1e21 is written out without an exponent.
TEST(IbtFile, ValueDisplay) {
    struct Case {
        ChannelValue value;
        const char* text;
    } cases[] = {
        {ChannelValue::of_char(200), "200"},
        {ChannelValue::of_char(0), "0"},
        {ChannelValue::of_bool(true), "true"},
        {ChannelValue::of_bool(false), "false"},
        {ChannelValue::of_int(-2147483647 - 1), "-2147483648"},
        {ChannelValue::of_bit_field(255), "0x000000ff"},
        {ChannelValue::of_bit_field(42), "0x0000002a"},
        {ChannelValue::of_bit_field(0xDEADBEEF), "0xdeadbeef"},
        {ChannelValue::of_float(1.5f), "1.5"},
        {ChannelValue::of_float(1.0f), "1"},
        {ChannelValue::of_float(0.1f), "0.1"},
        {ChannelValue::of_float(-0.0f), "-0"},
        {ChannelValue::of_float(std::numeric_limits<float>::quiet_NaN()), "NaN"},
        {ChannelValue::of_float(-std::numeric_limits<float>::infinity()), "-inf"},
        {ChannelValue::of_double(1e21), "1000000000000000000000"},
        {ChannelValue::of_double(0.1), "0.1"},
        {ChannelValue::of_double(std::numeric_limits<double>::infinity()), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_value_display(c.value), c.text);
}

// The names and byte widths of the six types; the widths match what channel_values reads above.
TEST(IbtFile, TypeNamesAndSizes) {
    struct Case {
        ChannelType ty;
        const char* name;
        std::uint32_t size;
    } cases[] = {{ChannelType::Char, "char", 1},   {ChannelType::Bool, "bool", 1},
                 {ChannelType::Int, "int", 4},     {ChannelType::BitField, "bitField", 4},
                 {ChannelType::Float, "float", 4}, {ChannelType::Double, "double", 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(channel_type_name(c.ty), c.name);
        EXPECT_EQ(channel_type_size(c.ty), c.size);
    }
}

TEST(IbtFile, OpenReadsTheFileAndKeepsThePath) {
    TempDir dir;
    auto path = dir / "a.ibt";
    small_writer().write_file(path);
    // The file opened from disk must describe the same recording as the same build parsed in
    // memory: the same header, the same session text and the same records, byte for byte.
    auto r = open_ibt(path);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->path.has_value());
    EXPECT_EQ(*r->path, path);
    EXPECT_EQ(r->record_count, 3u);
    // The file is not read whole: the records come through the stream, and
    // hold what build gives.
    Bytes built = small_writer().build();
    EXPECT_EQ(r->bytes.size(), built.size());
    EXPECT_EQ(r->bytes.data(), nullptr);
    auto from_memory = parse(built);
    ASSERT_TRUE(from_memory.ok());
    IbtRecords expected(*from_memory);
    IbtRecordStream records(*r);
    ASSERT_EQ(records.record_count(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        auto rec = records.record(i);
        ASSERT_TRUE(rec.has_value());
        auto want = expected.record(i);
        EXPECT_EQ(Bytes(rec->begin(), rec->end()), Bytes(want->begin(), want->end()));
    }
    EXPECT_EQ(r->session_info_text, from_memory->session_info_text);
    EXPECT_EQ(r->header, from_memory->header);
}

// Each path that is not a regular file must fail as Io with that same path. Its cause must be of
// the expected kind, with texts in both languages equal to OsError::of_kind's, and the chain must
// hold two entries: the IbtError and the OS error.
TEST(IbtFile, OpenFailsWithIoForWhatIsNoRegularFile) {
    TempDir dir;
    struct Case {
        std::filesystem::path path;
        OsErrorKind kind;
    };
    std::vector<Case> cases = {{dir / "missing.ibt", OsErrorKind::NotFound},
                               {dir.path(), OsErrorKind::IsAFolder}};
#ifdef _WIN32
    // A device, also by a reserved name in a folder, even where a file of
    // that name exists.
    cases.push_back({L"NUL", OsErrorKind::NotARegularFile});
    cases.push_back({dir / "NUL.ibt", OsErrorKind::NotARegularFile});
    cases.push_back({dir / "con.ibt", OsErrorKind::NotARegularFile});
    const test::DeviceNamedFile con(dir / "con.ibt");
    EXPECT_TRUE(con.made());
#else
    cases.push_back({"/dev/null", OsErrorKind::NotARegularFile});
    // The fifo case is added only when make_fifo succeeds.
    if (test::make_fifo(dir / "pipe.ibt")) cases.push_back({dir / "pipe.ibt", OsErrorKind::NotARegularFile});
#endif
    for (const auto& c : cases) {
        const std::string shown = path_to_utf8(c.path);
        SCOPED_TRACE(shown);
        auto r = open_ibt(c.path);
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.error().is<IbtError::Io>()) << r.error();
        EXPECT_EQ(r.error().as<IbtError::Io>().path, c.path);
        const OsError cause = *r.error().source();
        const bool of_kind = c.kind == OsErrorKind::NotFound       ? cause.not_found()
                             : c.kind == OsErrorKind::IsAFolder     ? cause.is_a_folder()
                                                                    : cause.not_regular_file;
        EXPECT_TRUE(of_kind) << cause.message();
        // The platform's own text of the kind, in both languages.
        for (Language lang : {Language::En, Language::Pl})
            EXPECT_EQ(cause.message_in(lang), OsError::of_kind(c.kind).message_in(lang));
        EXPECT_EQ(r.error().text_in(Language::En), "cannot read file " + shown);
        EXPECT_EQ(Error::from(r.error()).chain().size(), 2u);
    }
    EXPECT_EQ(OsError::of_kind(OsErrorKind::NotARegularFile).message_in(Language::En),
              "not a regular file");
    EXPECT_EQ(OsError::of_kind(OsErrorKind::NotARegularFile).message_in(Language::Pl),
              "nie jest zwykłym plikiem");
}

// Reading 100 zero bytes succeeds and parsing fails, so the error is the same TooShort as from
// memory, not an Io error.
TEST(IbtFile, OpenPassesParseErrorsOnUnchanged) {
    TempDir dir;
    auto path = dir / "short.ibt";
    write_bytes_file(path, Bytes(100, 0));
    auto r = open_ibt(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_en(r), "the file is too short: at least 112 B needed, 100 B present");
}

}  // namespace
}  // namespace qel
