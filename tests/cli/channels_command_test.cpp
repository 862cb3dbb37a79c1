// The channels list and the dump of files built in memory: the order of the
// dump's checks, its range rules, cells of arrays and bit fields, and the
// JSON rows with their byte-ordered keys.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/channels_command.h"
#include "platform/file.h"
#include "support/ibt_writer.h"
#include "telemetry/ibt_file.h"

namespace qel {
namespace {

// Used as a --from value at the very top of the range. The expected error prints it unchanged,
// showing the range check does not add to it and wrap.
constexpr std::uint64_t k_max_u64 = std::numeric_limits<std::uint64_t>::max();

// 30 records of Speed (float), Lap (int), a three-element Flags (bitField),
// Gap (float) and a second header named Lap (double).
IbtFile small_file(int records = 30) {
    // add_channel returns the value later passed to set. Each set after add_record fills that
    // newest record.
    IbtWriter w;
    auto speed = w.add_channel(
        {.name = "Speed", .type = ibt_type::k_float, .unit = "m/s", .desc = "GPS speed"});
    auto lap = w.add_channel({.name = "Lap", .type = ibt_type::k_int});
    auto flags = w.add_channel(
        {.name = "Flags", .type = ibt_type::k_bitfield, .count = 3, .count_as_time = 1});
    // A second header also named Lap, with no value ever set. The tests use it to show that a
    // repeated name resolves to the first Lap header.
    w.add_channel({.name = "Lap", .type = ibt_type::k_double});
    for (int i = 0; i < records; ++i) {
        w.add_record();
        // Speed is stored as float, so record 0 holds the float nearest 0.1. The JSON test expects
        // it widened to 0.10000000149011612.
        w.set(speed, 0.1 + i);
        // Integer division gives 0 for records 0..9, 1 for 10..19 and 2 for 20..29, which is why
        // record 29 shows 2.
        w.set(lap, i / 10);
        // The third argument is the element index within the three-element array. Element 2
        // receives 4294967295, the largest 32-bit unsigned value, which is shown as 0xffffffff.
        w.set(flags, 0xAB, 0);
        w.set(flags, 0, 1);
        w.set(flags, 4294967295.0, 2);
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    auto parsed = parse_ibt_copy(w.build());
    EXPECT_TRUE(parsed.ok());
    return std::move(parsed).value();
}

// Names are checked before the range, and the range only after that. Surrounding spaces are
// trimmed but letter case must match exactly: " Speed" is found, "speed" is not, and " " becomes
// an empty name that is reported rather than dropped. Without a "to", last is the final record,
// 29, and a "to" past the end is clamped to it. A "from" at or past the record count, or a "to"
// below "from", is an empty range.
TEST(DumpPlan, ChecksAndRanges) {
    const IbtFile file = small_file();
    struct Case {
        const char* what;
        std::vector<std::string> channels;
        std::uint64_t from;
        std::optional<std::uint64_t> to;
        // An empty message means the plan must succeed; otherwise the plan must fail with exactly
        // this text.
        std::string error_en;  // empty: the plan is made
        // The expected index of the last record, inclusive. It is unused when an error is
        // expected, so those cases set 0.
        std::uint64_t last;
    };
    const std::vector<Case> cases = {
        {"from 10 runs to the end", {}, 10, std::nullopt, "", 29},
        {"default span of fifty", {}, 0, std::nullopt, "", 29},
        {"to clamped", {}, 3, 100000, "", 29},
        {"from past the end",
         {},
         30,
         std::nullopt,
         "empty record range: from 30 to 29 (the file has 30 records, numbered from 0)",
         0},
        {"to below from",
         {},
         5,
         3,
         "empty record range: from 5 to 3 (the file has 30 records, numbered from 0)",
         0},
        {"largest from does not wrap",
         {},
         k_max_u64,
         std::nullopt,
         "empty record range: from 18446744073709551615 to 29 (the file has 30 records, numbered "
         "from 0)",
         0},
        {"names compared exactly",
         {" Speed", "speed"},
         0,
         std::nullopt,
         "the file has no channel \"speed\"",
         0},
        {"unknown name before the range",
         {"Nope"},
         30,
         std::nullopt,
         "the file has no channel \"Nope\"",
         0},
        {"empty name kept", {"Speed", " "}, 0, std::nullopt, "the file has no channel \"\"", 0},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case label to every failure inside this loop iteration.
        SCOPED_TRACE(c.what);
        auto plan = plan_dump_in(Language::En, file, c.channels, c.from, c.to);
        if (c.error_en.empty()) {
            // ASSERT stops the whole test at the first case whose plan fails unexpectedly, so the
            // plan is never read after a failure.
            ASSERT_TRUE(plan.ok()) << plan.error().chain_text();
            EXPECT_EQ(plan->from, c.from);
            EXPECT_EQ(plan->last, c.last);
        } else {
            ASSERT_FALSE(plan.ok());
            EXPECT_EQ(plan.error().chain_text(), c.error_en);
        }
    }
    // The same checks in Polish, with the name wrapped in Polish-style quotation marks.
    auto pl = plan_dump_in(Language::Pl, file, {"speed"}, 0, std::nullopt);
    EXPECT_EQ(pl.error().chain_text(), "w pliku nie ma kanału \u201espeed\u201d");
    pl = plan_dump_in(Language::Pl, file, {}, 5, 3);
    EXPECT_EQ(pl.error().chain_text(),
              "pusty zakres rekordów: od 5 do 3 (plik ma 30 rekordów, numeracja od 0)");
}

// With zero records, an unknown name is still reported first. Only a valid name list reaches the
// "no records" error.
TEST(DumpPlan, NoRecordsComesAfterTheNames) {
    const IbtFile file = small_file(0);
    EXPECT_EQ(plan_dump_in(Language::En, file, {"Nope"}, 0, std::nullopt).error().chain_text(),
              "the file has no channel \"Nope\"");
    EXPECT_EQ(plan_dump_in(Language::En, file, {}, 0, std::nullopt).error().chain_text(),
              "the file has no records");
    EXPECT_EQ(plan_dump_in(Language::Pl, file, {}, 0, std::nullopt).error().chain_text(),
              "plik nie zawiera rekordów");
}

TEST(DumpText, CellsOfScalarsArraysAndDuplicates) {
    const IbtFile file = small_file();
    // The default set finds Lap and Speed only, in the set's order.
    auto plan = plan_dump_in(Language::En, file, {}, 0, 1);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(dump_text_in(Language::En, file, *plan),
              "record\tLap\tSpeed\n"
              "0\t0\t0.1\n"
              "1\t0\t1.1\n");
    // Padded and repeated names are accepted. Both Lap columns show the int header's value, 2, for
    // record 29.
    plan = plan_dump_in(Language::Pl, file, {" Flags ", "Lap", "Lap"}, 29, std::nullopt);
    ASSERT_TRUE(plan.ok());
    // A repeated name is the first header (int), shown twice; bit fields
    // show in the reader's hexadecimal form.
    EXPECT_EQ(dump_text_in(Language::Pl, file, *plan),
              "rekord\tFlags\tLap\tLap\n"
              "29\t[0x000000ab, 0x00000000, 0xffffffff]\t2\t2\n");
}

TEST(DumpText, NoDefaultChannels) {
    IbtWriter w;
    w.add_channel({.name = "Other", .type = ibt_type::k_float});
    w.add_record();
    w.add_record();
    const IbtFile file = std::move(parse_ibt_copy(w.build())).value();
    auto plan = plan_dump_in(Language::En, file, {}, 0, std::nullopt);
    ASSERT_TRUE(plan.ok());
    // When none of the default channels exist, the plan still succeeds. Each line is the record
    // number followed by a tab with nothing after it, and each JSON row holds only "record".
    EXPECT_EQ(dump_text_in(Language::En, file, *plan), "record\t\n0\t\n1\t\n");
    EXPECT_EQ(nlohmann::json::parse(dump_json("f", file, *plan)).at("rows")[1],
              nlohmann::json::parse(R"({"record": 1})"));
}

// The "channels" array keeps the requested order and duplicates. The row object has one key per
// distinct name, sorted by bytes, so uppercase names come before "record".
TEST(DumpJson, RowKeysInByteOrderAndWidenedFloats) {
    const IbtFile file = small_file();
    auto plan = plan_dump_in(Language::En, file, {"Speed", "Flags", "Lap", "Speed"}, 0, 0);
    ASSERT_TRUE(plan.ok());
    const std::string text = dump_json("f.ibt", file, *plan);
    // ordered_json keeps keys in the order they appear in the text, so the order read back is the
    // order the dump wrote.
    const auto doc = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(doc.at("channels"),
              nlohmann::ordered_json::parse(R"(["Speed", "Flags", "Lap", "Speed"])"));
    EXPECT_EQ(doc.at("to"), 0);
    const auto& row = doc.at("rows")[0];
    std::vector<std::string> keys;
    for (const auto& item : row.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"Flags", "Lap", "Speed", "record"}));
    EXPECT_EQ(row.at("Flags"), nlohmann::ordered_json::parse("[171, 0, 4294967295]"));
    // The raw text is searched because the number must be printed with these exact digits; a
    // parsed double would hide how it was written.
    EXPECT_NE(text.find("\"Speed\": 0.10000000149011612"), std::string::npos) << text;
}

// The record size is the sum of the channel sizes: Speed float 4 at 0, Lap int 4 at 4, Flags 3×4 =
// 12 at 8, and Lap double 8 at 20, giving 28 B. This matches the offsets 8 and 20 checked below.
TEST(ChannelsReport, TableAndJson) {
    const IbtFile file = small_file();
    const std::string text = channels_text_in(Language::En, "f.ibt", file);
    // The slice ends at the newline after the '#' that starts the column header, so the comparison
    // covers the head of the report and the header row.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('#'))),
              "File: f.ibt\nChannels: 4, record: 28 B\n\n"
              "#  name   type      count  countAsTime  unit  offset  description");
    // The 21 spaces span the empty unit and description columns and the padding up to the offset.
    // Any change in column widths changes this count.
    EXPECT_NE(text.find("\n2  Flags  bitField      3  yes" + std::string(21, ' ') + "8\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n3  Lap    double        1  no" + std::string(21, ' ') + "20\n"),
              std::string::npos)
        << text;
    const std::string pl = channels_text_in(Language::Pl, "f.ibt", file);
    EXPECT_EQ(pl.substr(0, pl.find('\n', pl.find('#'))),
              "Plik: f.ibt\nKanały: 4, rekord: 28 B\n\n"
              "#  nazwa  typ       count  countAsTime  jednostka  offset  opis");

    const auto doc = nlohmann::ordered_json::parse(channels_json("f.ibt", file));
    EXPECT_EQ(doc.at("channel_count"), 4);
    // The JSON uses the key "ty" for the type, and keeps unit and description as fields of each
    // channel object.
    EXPECT_EQ(doc.at("channels")[0],
              nlohmann::ordered_json::parse(
                  R"({"index": 0, "name": "Speed", "ty": "float", "offset": 0, "count": 1,
                      "count_as_time": false, "description": "GPS speed", "unit": "m/s"})"));
}

TEST(ChannelsReport, NoChannels) {
    IbtWriter w;
    // buf_len is set by hand so a record exists even though no channel gives records a size.
    w.header().buf_len = 8;
    w.add_record();
    const auto parsed = parse_ibt_copy(w.build());
    ASSERT_TRUE(parsed.ok()) << parsed.error().debug();
    const std::string text = channels_text_in(Language::En, "f", *parsed);
    // With no rows, each column is only as wide as its title, so the titles are separated by two
    // spaces.
    EXPECT_TRUE(
        text.ends_with("\n\n#  name  type  count  countAsTime  unit  offset  description\n"))
        << text;
    const auto doc = nlohmann::json::parse(channels_json("f", *parsed));
    EXPECT_EQ(doc.at("channel_count"), 0);
    EXPECT_EQ(doc.at("channels"), nlohmann::json::array());
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A dump of a recording on disk reads its range through the record stream;
// a read that fails in the range fails the command with the reader's error.
TEST(DumpFromDisk, RowsAsFromMemoryAndReadErrorIsIo) {
    IbtWriter w;
    auto lap = w.add_channel({.name = "Lap", .type = ibt_type::k_int});
    for (int i = 0; i < 30; ++i) {
        w.add_record();
        w.set(lap, i);
    }
    TempDir dir;
    const auto path = dir / "d.ibt";
    w.write_file(path);
    auto opened = open_ibt(path);
    ASSERT_TRUE(opened.ok()) << opened.error();
    const IbtFile memory = std::move(parse_ibt_copy(w.build())).value();
    // Records 3..29 are planned on the file opened from disk and on the same bytes parsed in
    // memory, and both dumps must give identical text.
    auto plan = plan_dump_in(Language::En, *opened, {}, 3, 29);
    ASSERT_TRUE(plan.ok());
    const std::string text = dump_text_in(Language::En, *opened, *plan);
    auto memory_plan = plan_dump_in(Language::En, memory, {}, 3, 29);
    ASSERT_TRUE(memory_plan.ok());
    EXPECT_EQ(text, dump_text_in(Language::En, memory, *memory_plan));
    // Lap holds i in this file, so the last row is "29\t29".
    EXPECT_NE(text.find("\n29\t29\n"), std::string::npos);

    // The fault is placed 20 records of one 4-byte int past buf_offset. That is a read inside the
    // dumped range 0..29.
    set_read_fault(ReadFault{opened->buf_offset + 20 * 4, OsError::of_kind(OsErrorKind::Io)});
    auto run = run_dump_command(cli_command::Dump{path, {}, 0, 29, false});
    // The fault is cleared before any ASSERT can end the test, so it cannot leak into other tests.
    set_read_fault(std::nullopt);
    ASSERT_FALSE(run.ok());
    // The command error is the path wrapped around the operating system's own message for the
    // injected error kind.
    EXPECT_EQ(run.error().chain_text(),
              "cannot read file " + path.string() + ": " + OsError::of_kind(OsErrorKind::Io).message());
}

}  // namespace
}  // namespace qel
