// Records read from disk through the record stream: fills that end between
// records, records longer than the buffer, a partial last record, a file that
// shrinks after it was opened, and a read that fails in the middle (through
// the platform's read-fault hook). The reference for every case is the same
// recording parsed from memory.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/error.h"
#include "platform/file.h"
#include "support/ibt_writer.h"
#include "telemetry/ibt_file.h"
#include "telemetry/recording_reader.h"
#include "telemetry/sample_table_reader.h"
#include "telemetry/session_summary.h"

namespace qel {
namespace {

using namespace ibt_type;
using Bytes = std::vector<std::uint8_t>;

// Makes the positioned reads that reach byte `at` fail with an I/O error while alive.
struct ScopedReadFault {
    explicit ScopedReadFault(std::uint64_t at) { set_read_fault(ReadFault{at, OsError::of_kind(OsErrorKind::Io)}); }
    ~ScopedReadFault() { set_read_fault(std::nullopt); }
};

// `records` records of `record_len` bytes (at least 16) whose SessionTime,
// Lap and LapDistPct differ in every record, plus `tail` bytes of a partial
// record; SessionNum (int) sits at the end of the record.
IbtWriter numbered_writer(std::uint64_t records, std::int32_t record_len, std::size_t tail = 0) {
    IbtWriter w;
    auto t = w.add_channel({.name = "SessionTime", .type = k_double, .offset = 0});
    auto lap = w.add_channel({.name = "Lap", .type = k_int, .offset = 8});
    auto pct = w.add_channel({.name = "LapDistPct", .type = k_float, .offset = 12});
    auto num = w.add_channel({.name = "SessionNum", .type = k_int, .offset = record_len - 4});
    w.header().buf_len = record_len;
    w.set_session_info("---\nWeekendInfo:\n TrackName: x\n");
    for (std::uint64_t i = 0; i < records; ++i) {
        w.add_record();
        w.set(t, static_cast<double>(i) * 0.25);
        w.set(lap, static_cast<double>(i));
        w.set(pct, static_cast<double>(i % 7) / 8.0);
        w.set(num, static_cast<double>(i + 3));
    }
    if (tail > 0) w.append_raw(std::string(tail, '\x7f'));
    return w;
}

SampleTable memory_table(const IbtWriter& w) {
    auto file = parse_ibt_copy(w.build());
    EXPECT_TRUE(file.ok());
    const IbtRecords records(*file);
    auto table = read_sample_table(file->channel_table, records);
    EXPECT_TRUE(table.ok());
    return std::move(table).value();
}

void expect_same_rows(const SampleTable& got, const SampleTable& want) {
    EXPECT_EQ(got.session_time_s, want.session_time_s);
    EXPECT_EQ(got.lap, want.lap);
    EXPECT_EQ(got.session_num, want.session_num);
    EXPECT_EQ(sample_table_len(got), sample_table_len(want));
}

TEST(RecordStream, RecordsAcrossFillBoundaries) {
    struct Case {
        const char* what;
        std::int32_t record_len;
        std::uint64_t records;
        std::size_t buffer_len;
        std::size_t tail;
    };
    const Case cases[] = {
        {"record length does not divide the buffer", 28, 50, 100, 0},
        {"buffer of exactly three records", 28, 50, 84, 0},
        {"buffer one byte short of a record", 28, 50, 27, 0},
        {"one-byte buffer", 28, 9, 1, 0},
        {"partial last record", 28, 50, 100, 27},
        {"partial record inside the last fill", 28, 10, 1000, 5},
        {"largest record, longer than the buffer", 1048576, 3, 1048575, 100},
        {"default buffer", 1000, 5000, IbtRecordStream::k_default_buffer_len, 999},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IbtWriter w = numbered_writer(c.records, c.record_len, c.tail);
        w.write_file(dir / "r.ibt");
        auto file = open_ibt(dir / "r.ibt");
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_EQ(file->record_count, c.records);

        const IbtRecordStream stream(*file, c.buffer_len);
        auto table = read_sample_table(file->channel_table, stream);
        ASSERT_TRUE(table.ok()) << table.error();
        expect_same_rows(*table, memory_table(w));
        EXPECT_EQ(table->session_num.back(), static_cast<std::int32_t>(c.records + 2));

        // Going back refills from the record asked for.
        auto late = stream.record(c.records - 1);
        auto early = stream.record(1);
        ASSERT_TRUE(late && early);
        EXPECT_EQ(early->size(), static_cast<std::size_t>(c.record_len));
        EXPECT_EQ(channel_values(*find_channel(file->channel_table, "Lap"), *early)[0],
                  ChannelValue::of_int(1));
        EXPECT_EQ(stream.record(c.records), std::nullopt);
        EXPECT_FALSE(file->bytes.read_error().has_value());
    }
}

TEST(RecordStream, FileTruncatedAfterOpenEndsTheTableEarly) {
    TempDir dir;
    const auto path = dir / "r.ibt";
    const IbtWriter w = numbered_writer(100, 28);
    w.write_file(path);
    auto file = open_ibt(path);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_EQ(file->record_count, 100u);
    // 40 whole records and half of the 41st stay.
    std::filesystem::resize_file(path, file->buf_offset + 40 * 28 + 14);

    for (std::size_t buffer_len : {std::size_t{100}, IbtRecordStream::k_default_buffer_len}) {
        SCOPED_TRACE(buffer_len);
        const IbtRecordStream stream(*file, buffer_len);
        auto table = read_sample_table(file->channel_table, stream);
        ASSERT_TRUE(table.ok()) << table.error();
        EXPECT_EQ(sample_table_len(*table), 40u);
        EXPECT_EQ(table->lap.back(), 39);
    }
    EXPECT_FALSE(file->bytes.read_error().has_value());

    // Emptied down to its headers: no records, still no error.
    std::filesystem::resize_file(path, file->buf_offset);
    auto table = read_ibt_samples(*file);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(sample_table_len(*table), 0u);
    EXPECT_FALSE(file->bytes.read_error().has_value());
}

TEST(RecordStream, ReadErrorInTheMiddleIsIoWithThePath) {
    TempDir dir;
    const auto path = dir / "r.ibt";
    const IbtWriter w = numbered_writer(100, 28);
    w.write_file(path);
    auto file = open_ibt(path);
    ASSERT_TRUE(file.ok()) << file.error();
    const ScopedReadFault fault(file->buf_offset + 60 * 28 + 3);

    // The stream stops at the fill that holds the faulty byte and keeps the error.
    const IbtRecordStream stream(*file, 10 * 28);
    auto table = read_sample_table(file->channel_table, stream);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(sample_table_len(*table), 60u);
    ASSERT_TRUE(file->bytes.read_error().has_value());
    const std::string io_text = OsError::of_kind(OsErrorKind::Io).message();
    EXPECT_EQ(file->bytes.read_error()->message(), io_text);

    // The whole read reports it as the reader's Io error.
    auto read = read_recording_in(Language::En, path);
    ASSERT_FALSE(read.ok());
    ASSERT_TRUE(read.error().is<IbtError::Io>()) << read.error();
    EXPECT_EQ(read.error().as<IbtError::Io>().path, path);
    EXPECT_EQ(read.error().source()->message(), io_text);
    EXPECT_EQ(read.error().text_in(Language::En), "cannot read file " + path.string());
    EXPECT_EQ(Error::from(read.error()).chain().size(), 2u);
}

TEST(RecordStream, ReadErrorInTheHeadersIsIo) {
    TempDir dir;
    const auto path = dir / "r.ibt";
    const IbtWriter w = numbered_writer(3, 28);
    w.write_file(path);
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{144 + 5}}) {  // header, channel table
        SCOPED_TRACE(at);
        const ScopedReadFault fault(at);
        auto file = open_ibt(path);
        ASSERT_FALSE(file.ok());
        ASSERT_TRUE(file.error().is<IbtError::Io>()) << file.error();
        EXPECT_EQ(file.error().as<IbtError::Io>().path, path);
    }
}

TEST(RecordStream, HeaderReadersTouchNoRecordButTheFirst) {
    // What info and channels read: headers, channel table, session text and
    // the first record's SessionNum. Every later record is unreadable here.
    TempDir dir;
    const auto path = dir / "r.ibt";
    numbered_writer(100, 28).write_file(path);
    auto probe = open_ibt(path);
    ASSERT_TRUE(probe.ok());
    const ScopedReadFault fault(probe->buf_offset + 28);

    auto file = open_ibt(path);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(session_header_values(*file).record_session_num, 3);
    EXPECT_EQ(file->channel_table.channels.size(), 4u);
    EXPECT_EQ(file->record_count, 100u);
    EXPECT_FALSE(file->bytes.read_error().has_value());
}

}  // namespace
}  // namespace qel
