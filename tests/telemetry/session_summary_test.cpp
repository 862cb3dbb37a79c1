/*
 * Tests the path from a parsed file to a SessionInfo. first_session_num reads SessionNum from the
 * first record, and session_header_values gathers it together with the header's start time, tick
 * rate and session times. assemble_session_info merges those values with a SessionYaml's fields,
 * and build_session_info_in does the same from a ParsedSessionYaml while keeping its warning in
 * one language. The cases fix SessionNum's type conversions, the precedence between
 * CurrentSessionNum and the record, and range checks on 64-bit text values. End to end, they also
 * check that UTF-8 and Latin-1 session texts give the expected driver name.
 */
#include "telemetry/session_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/session_yaml_text.h"
#include "telemetry/ibt_file.h"

namespace qel {
namespace {

constexpr std::int32_t k_i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t k_i32_min = std::numeric_limits<std::int32_t>::min();

IbtFile parse_or_fail(const std::vector<std::uint8_t>& bytes) {
    auto file = parse_ibt_copy(ByteView(bytes));
    EXPECT_TRUE(file.ok());
    return std::move(file).value();
}

// A file whose first record holds `value` in a SessionNum channel of `type`,
// after a filler channel so the element does not sit at offset 0.
template <class Set>
IbtFile session_num_file(std::int32_t type, Set set) {
    IbtWriter w;
    w.add_channel({.name = "Speed", .type = ibt_type::k_float});
    IbtChannelId ch = w.add_channel({.name = "SessionNum", .type = type});
    w.add_record();
    set(w, ch);
    w.add_record();  // a second record must not matter
    // The second record holds 99, which no case expects, so a result of 99 would mean the wrong
    // record was read.
    w.set(ch, 99);
    return parse_or_fail(w.build());
}

TEST(FirstSessionNum, ConvertsEachTypeOfFirstRecord) {
    struct Case {
        const char* name;
        std::int32_t type;
        double value;
        std::int32_t expected;
    };
    // SessionNum converts like the sample table's integer columns. A char of 200 stays 200 and a
    // bool of 7 gives 1. Reals truncate toward zero (-1.9 gives -1, -0.5 gives 0), saturate at the
    // int32 limits and turn NaN into 0.
    const Case cases[] = {
        {"char", ibt_type::k_char, 200, 200},
        {"bool", ibt_type::k_bool, 7, 1},
        {"int", ibt_type::k_int, -3, -3},
        {"float truncates", ibt_type::k_float, 1.9, 1},
        {"double truncates toward zero", ibt_type::k_double, -0.5, 0},
        {"double -1.9", ibt_type::k_double, -1.9, -1},
        {"double saturates", ibt_type::k_double, 3e9, k_i32_max},
        {"double saturates low", ibt_type::k_double, -3e9, k_i32_min},
        {"float 2^31", ibt_type::k_float, 2147483648.0, k_i32_max},
        {"double nan", ibt_type::k_double, std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IbtFile f = session_num_file(c.type, [&](IbtWriter& w, IbtChannelId ch) {
            // Reals go through set_bits, so the stored pattern is exactly the double or its float
            // cast. 2147483648 survives the float cast unchanged and so tests saturation at the
            // top.
            if (c.type == ibt_type::k_double) {
                w.set_bits(ch, c.value);
            } else if (c.type == ibt_type::k_float) {
                w.set_bits(ch, static_cast<float>(c.value));
            } else {
                w.set(ch, c.value);
            }
        });
        EXPECT_EQ(first_session_num(f), c.expected);
    }
    const IbtFile bits = session_num_file(ibt_type::k_bitfield, [](IbtWriter& w, IbtChannelId ch) {
        w.set_bits(ch, std::uint32_t{0xFFFFFFFF});
    });
    // An all-ones bitfield reads as signed, giving -1.
    EXPECT_EQ(first_session_num(bits), -1);
    const IbtFile nan_float =
        session_num_file(ibt_type::k_float, [](IbtWriter& w, IbtChannelId ch) {
            w.set_bits(ch, std::numeric_limits<float>::quiet_NaN());
        });
    // A float NaN gives 0, just as a double NaN does.
    EXPECT_EQ(first_session_num(nan_float), 0);
}

TEST(FirstSessionNum, NoneWithoutChannelOrWholeRecord) {
    {
        IbtWriter w;
        IbtChannelId speed = w.add_channel({.name = "Speed", .type = ibt_type::k_float});
        w.add_record();
        w.set(speed, 1);
        // Without a SessionNum channel there is no value, even though a record exists.
        EXPECT_FALSE(first_session_num(parse_or_fail(w.build())));
    }
    {
        IbtWriter w;  // no records at all
        w.add_channel({.name = "SessionNum", .type = ibt_type::k_int});
        EXPECT_FALSE(first_session_num(parse_or_fail(w.build())));
    }
    {
        IbtWriter w;  // a trailing part shorter than a record
        w.add_channel({.name = "Speed", .type = ibt_type::k_double});
        w.add_channel({.name = "SessionNum", .type = ibt_type::k_int});
        // Speed (8 bytes) and SessionNum (4 bytes) make a 12-byte record, so 5 trailing bytes hold
        // no whole record.
        w.append_raw(std::string(5, '\1'));
        EXPECT_FALSE(first_session_num(parse_or_fail(w.build())));
    }
    {
        IbtWriter w;  // the newest buffer starts beyond the end of the file
        IbtChannelId ch = w.add_channel({.name = "SessionNum", .type = ibt_type::k_int});
        w.add_record();
        w.set(ch, 4);
        w.header().var_bufs = std::array<IbtVarBufDef, 4>{IbtVarBufDef{1, 1 << 20}};
        EXPECT_FALSE(first_session_num(parse_or_fail(w.build())));
    }
}

SessionHeaderValues header_values(std::optional<std::int32_t> record_session_num) {
    // Fills the fields in order: record session number, start_unix 1700000000, tick_rate 60,
    // session start 12.5 s and session end 3600.25 s, as the expected SessionInfo below confirms.
    return SessionHeaderValues{record_session_num, 1700000000, 60, 12.5, 3600.25};
}

TEST(AssembleSessionInfo, SessionNumPrecedence) {
    struct Case {
        std::optional<std::int64_t> current;
        std::optional<std::int32_t> record;
        std::int32_t expected;
    };
    // CurrentSessionNum from the text wins whenever it fits in int32, even when negative.
    // Otherwise the record's SessionNum is used, and with neither the result is 0. So 4294967296
    // with record 3 gives 3, and -2147483649 with no record gives 0.
    const Case cases[] = {
        {2, 0, 2},
        {std::nullopt, 1, 1},
        {4294967296, 3, 3},  // outside i32: the record decides
        {-2147483649, std::nullopt, 0},
        {-5, 1, -5},
        {std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SessionYaml y;
        y.current_session_num = c.current;
        EXPECT_EQ(assemble_session_info(y, header_values(c.record), std::nullopt).session_num,
                  c.expected);
    }
}

TEST(AssembleSessionInfo, AllAbsentGivesDefaultsAndHeaderValues) {
    const SessionInfo info =
        assemble_session_info(SessionYaml{}, header_values(std::nullopt), std::nullopt);
    // Apart from the four header fields, an all-absent SessionYaml must give a default
    // SessionInfo.
    SessionInfo expected;
    expected.start_unix = 1700000000;
    expected.tick_rate = 60;
    expected.session_start_time_s = 12.5;
    expected.session_end_time_s = 3600.25;
    EXPECT_EQ(info, expected);
    // track_num_turns stays absent rather than becoming 0.
    EXPECT_FALSE(info.track_num_turns);
}

TEST(AssembleSessionInfo, EveryFieldFromItsSource) {
    SessionYaml y;
    y.track_id = 166;
    y.track_name = "spa";
    y.track_display_name = "Spa-Francorchamps";
    y.track_config_name = "GP";
    y.track_length_m = 7004.0;
    y.track_latitude = 50.4;
    y.track_longitude = 5.9;
    y.track_num_turns = 0;
    y.session_id = 11;
    y.sub_session_id = 22;
    y.event_type = "Race";
    y.category = "Road";
    y.current_session_num = 2;
    y.sessions = {{0, "Practice", "P"}, {2, "Race", "R"}};
    y.driver_car_idx = 4;
    y.driver_car_red_line = 8250.5;
    y.driver_car_gear_num_forward = 7;
    y.driver_setup_name = "race.sto";
    y.user_name = "Jan";
    y.car_screen_name = "BMW M4 GT3";
    y.car_path = "bmwm4gt3";
    y.car_id = 169;
    y.sector_starts_pct = {0.0, 0.5};

    SessionInfo expected;
    expected.track =
        TrackInfo{166, "spa", "Spa-Francorchamps", "GP", 7004.0, 50.4, 5.9, {0.0, 0.5}};
    expected.car = CarInfo{"BMW M4 GT3", "bmwm4gt3", 8250.5, 7, "race.sto"};
    expected.driver_name = "Jan";
    expected.start_unix = 1700000000;
    expected.tick_rate = 60;
    expected.session_start_time_s = 12.5;
    expected.session_end_time_s = 3600.25;
    expected.session_id = 11;
    expected.subsession_id = 22;
    // CurrentSessionNum 2 outranks the record's 9.
    expected.session_num = 2;
    expected.event_type = "Race";
    expected.category = "Road";
    expected.sessions = y.sessions;
    expected.car_id = 169;
    expected.track_num_turns = 0;  // present 0 stays present
    expected.yaml_warning = "why";
    EXPECT_EQ(assemble_session_info(y, header_values(9), "why"), expected);

    y.driver_car_gear_num_forward = 2147483648;  // outside i32
    // A gear count outside int32 becomes 0, not a saturated value.
    EXPECT_EQ(assemble_session_info(y, header_values(9), std::nullopt).car.forward_gears, 0);
}

TEST(BuildSessionInfo, WarningKeptInOneLanguage) {
    // The warning is held in both languages; the Language argument picks which text is kept, and
    // with no warning yaml_warning stays absent.
    ParsedSessionYaml parsed{SessionYaml{}, Bilingual{"english", "polski"}};
    EXPECT_EQ(build_session_info_in(parsed, header_values(1), Language::Pl).yaml_warning, "polski");
    EXPECT_EQ(build_session_info_in(parsed, header_values(1), Language::En).yaml_warning,
              "english");
    parsed.warning.reset();
    EXPECT_FALSE(build_session_info_in(parsed, header_values(1), Language::Pl).yaml_warning);
}

TEST(SessionSummary, GeneratedRecordingGivesExpectedSummary) {
    DriveSpec spec;
    spec.track_length_m = 5807.0;
    spec.tick_rate = 60;
    spec.start_unix = 1712345678;
    spec.session_start_s = 250.0;
    spec.session_num = 1;  // the channel; the text says 2
    spec.lap_times_s = {80.0};
    spec.session.track_name = "zandvoort";
    spec.session.current_session_num = 2;
    spec.session.sessions = {
        {0, "Practice", "PRACTICE"}, {1, "Qualify", "QUALIFY"}, {2, "Race", "RACE"}};
    spec.session.drivers[0].user_name = "Jürgen Åström";
    const Drive drive = make_drive(spec);
    const IbtFile file = parse_or_fail(drive.bytes);

    const SessionHeaderValues header = session_header_values(file);
    // The header carries the channel's value 1, not the text's 2.
    EXPECT_EQ(header.record_session_num, 1);
    EXPECT_EQ(header.start_unix, 1712345678);
    EXPECT_EQ(header.tick_rate, 60);

    const SessionInfo info =
        build_session_info_in(parse_session_yaml(file.session_info_text), header, Language::En);
    // A well-formed generated text parses without a warning.
    EXPECT_FALSE(info.yaml_warning);
    EXPECT_EQ(info.track.name, "zandvoort");
    EXPECT_EQ(info.track.length_m, 5807.0);
    EXPECT_EQ(info.track.sector_starts_pct, spec.session.sector_starts_pct);
    EXPECT_EQ(info.car.screen_name, spec.session.drivers[0].car_screen_name);
    EXPECT_EQ(info.car.forward_gears, 6);
    EXPECT_EQ(info.driver_name, "Jürgen Åström");
    // The text's CurrentSessionNum 2 outranks the channel's 1.
    EXPECT_EQ(info.session_num, 2);
    EXPECT_EQ(info.sessions.size(), 3u);
    EXPECT_EQ(info.start_unix, 1712345678);
    EXPECT_EQ(info.session_start_time_s, file.disk_sub_header.session_start_time_s);

    // Without CurrentSessionNum the channel decides.
    DriveSpec bare = spec;
    // The replacement text has no CurrentSessionNum, so the same recording's channel value 1
    // decides.
    bare.session_info_bytes = "WeekendInfo:\n TrackName: bare\n";
    const IbtFile bare_file = parse_or_fail(make_drive(bare).bytes);
    const SessionInfo bare_info =
        build_session_info_in(parse_session_yaml(bare_file.session_info_text),
                              session_header_values(bare_file), Language::En);
    EXPECT_EQ(bare_info.session_num, 1);
    EXPECT_EQ(bare_info.track.name, "bare");
}

// Session texts as the simulator writes them, Latin-1 or UTF-8, with or
// without a byte-order mark: the driver's name reads right and the YAML
// parser reads every one of them (C1 characters of a Latin-1 text included).
TEST(SessionSummary, LatinOneAndUtf8SessionTextsTakeTheParserPath) {
    // Builds a full session text whose first driver carries the given name; its track name,
    // checked below, is lagunaseca in every case.
    const auto text_for = [](const std::string& name) {
        CanonicalSession session;
        session.drivers[0].user_name = name;  // also written as its team name
        return canonical_session_yaml(session);
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::string padin_latin1 = text_for("Pad\xEDn G\xF3mez");
    const std::string michal = "Micha\u0142 \u0141ukasiewicz";
    const std::string michal_cut = "Micha\u0142\xFF \u0141ukasiewicz";  // one invalid byte
    struct Case {
        const char* name;
        std::string bytes;
        std::string driver;
    } cases[] = {
        {"Latin-1", padin_latin1, "Pad\u00EDn G\u00F3mez"},
        {"UTF-8 Polish", text_for(michal), michal},
        {"UTF-8 Czech", text_for("Ond\u0159ej Ha\u0161lar"), "Ond\u0159ej Ha\u0161lar"},
        {"UTF-8 Turkish", text_for("Co\u015Fkun"), "Co\u015Fkun"},
        {"UTF-8 with a byte-order mark", bom + text_for(michal), michal},
        {"Latin-1 with a byte-order mark", bom + padin_latin1, "Pad\u00EDn G\u00F3mez"},
        {"Latin-1 with 0x92", text_for("Ana D\x92souza"), "Ana D\u0092souza"},
        {"UTF-8 with an invalid byte is Latin-1", text_for(michal_cut),
         "Micha\u00C5\u0082\u00FF \u00C5\u0081ukasiewicz"},
    };
    // Each text must parse without a warning. Valid UTF-8 is read as UTF-8 and a leading
    // byte-order mark is dropped. Text that is not valid UTF-8 is read as Latin-1 byte by byte:
    // one invalid byte turns each two-byte UTF-8 sequence of the name into two characters, and a
    // 0x92 byte stays U+0092.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IbtWriter w;
        w.set_session_info(c.bytes);
        const IbtFile file = parse_or_fail(w.build());
        const SessionInfo info = build_session_info_in(parse_session_yaml(file.session_info_text),
                                                       session_header_values(file), Language::En);
        EXPECT_EQ(info.driver_name, c.driver);
        EXPECT_EQ(info.yaml_warning, std::nullopt);
        EXPECT_EQ(info.track.name, "lagunaseca");
    }
}

}  // namespace
}  // namespace qel
