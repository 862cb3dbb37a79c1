// The info report of files built in memory: the header lines that depend on
// the buffers and counts, the session lines and the JSON document.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/info_command.h"
#include "support/ibt_writer.h"
#include "telemetry/ibt_file.h"

namespace qel {
namespace {

// A file of `records` records of one double channel; the writer's buffer
// descriptors can be changed by `adjust` before building.
template <class Adjust>
IbtFile build_file(int records, Adjust adjust) {
    // Each record holds SessionTime i/60, so the records are spaced as at 60 Hz.
    IbtWriter w;
    auto t = w.add_channel({.name = "SessionTime", .type = ibt_type::k_double});
    w.set_session_info("---\n...\n");
    for (int i = 0; i < records; ++i) {
        w.add_record();
        w.set(t, i / 60.0);
    }
    // Runs after the records are added and before the final build, so it can overwrite header
    // fields or append bytes that build then keeps.
    adjust(w);
    auto parsed = parse_ibt_copy(w.build());
    // EXPECT rather than ASSERT because the helper returns a value; parse failures are still
    // reported.
    EXPECT_TRUE(parsed.ok());
    return std::move(parsed).value();
}

IbtFile build_file(int records) {
    // The same file with nothing adjusted.
    return build_file(records, [](IbtWriter&) {});
}

// The value of the line whose label starts the line, without its line feed.
std::string line_value(const std::string& text, const std::string& label) {
    // The search includes the preceding line feed, so a label is matched only at a line start and
    // never on the first line of the text.
    const std::size_t at = text.find("\n" + label);
    if (at == std::string::npos) return "<no line " + label + ">";
    const std::size_t end = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, end - at - 1);
    // Skips the padding after the label; if the label is the last line, end is npos and substr
    // takes the rest of the text.
    return line.substr(line.find_first_not_of(' ', label.size()));
}

// The newest buffer is the one with the highest tick among the first num_buf slots, and on a tie
// the later slot wins: ticks 1,5,5 give slot 2, all four give slot 3 (tick 9), and num_buf 1 gives
// slot 0.
TEST(InfoReport, NewestBufferAndCounts) {
    struct Case {
        const char* what;
        std::int32_t num_buf;
        std::array<std::int32_t, 4> ticks;
        std::int32_t expected_slot;
    };
    const std::vector<Case> cases = {
        {"buffers 1 and 2 tie, the later wins", 3, {1, 5, 5, 9}, 2},
        {"four buffers", 4, {1, 5, 5, 9}, 3},
        {"one buffer ignores the other slots", 1, {1, 5, 5, 9}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IbtFile file = build_file(30, [&](IbtWriter& w) {
            std::array<IbtVarBufDef, 4> bufs{};
            // Every slot points at the record area; the offsets differ by 8
            // so the line tells which slot was picked.
            const std::int32_t base = static_cast<std::int32_t>(w.build().size() - 30 * 8);
            for (int k = 0; k < 4; ++k) bufs[k] = {c.ticks[k], base + 8 * k};
            w.header().var_bufs = bufs;
            w.header().num_buf = c.num_buf;
        });
        const InfoReport report = make_info_report("x.ibt", file, SessionInfo{});
        EXPECT_EQ(report.newest_buf_offset, file.header.var_bufs[c.expected_slot].buf_offset);
        const std::string text = info_text_in(Language::En, report);
        EXPECT_EQ(line_value(text, "bufOffset:"), std::to_string(report.newest_buf_offset));
        const auto doc = nlohmann::json::parse(info_json(report));
        // The JSON lists all four descriptors, whatever num_buf says.
        EXPECT_EQ(doc.at("header").at("var_bufs").size(), 4u);
    }
}

TEST(InfoReport, RecordCountsAndRecordingTime) {
    // 3600 records at 60 Hz, a partial record behind them and a declared
    // count that differs.
    IbtFile file = build_file(3600, [](IbtWriter& w) {
        // Five trailing bytes are less than one 8-byte record, so they are not counted and 3600
        // records are reported.
        w.append_raw(std::string(5, '\0'));
        // The declared count is shown only in parentheses; the reported count comes from the data.
        w.disk().record_count = 17;
    });
    const InfoReport report = make_info_report("x.ibt", file, SessionInfo{});
    const std::string en = info_text_in(Language::En, report);
    EXPECT_EQ(line_value(en, "Records:"), "3600 (declared 17)");
    // 3600 records give 60.000 s, shown both as m:ss.mmm and in seconds.
    EXPECT_EQ(line_value(en, "Recording time:"), "1:00.000 (60.000 s)");
    const std::string pl = info_text_in(Language::Pl, report);
    EXPECT_EQ(line_value(pl, "Rekordy:"), "3600 (deklarowane 17)");
    EXPECT_EQ(line_value(pl, "Czas nagrania:"), "1:00.000 (60.000 s)");
}

// Cases: no names gives the number alone; "Race" is translated and both names follow; one name
// alone is shown as is; two unrecognised names give "type (name)" followed by both.
TEST(InfoReport, SessionEntryForms) {
    struct Case {
        SessionEntry entry;
        const char* en;
        const char* pl;
    };
    const std::vector<Case> cases = {
        {{2, "", ""}, "2", "2"},
        {{1, "Race", "RACE"}, "1: race (Race / RACE)", "1: wyścig (Race / RACE)"},
        {{3, "Endurance", ""}, "3: Endurance", "3: Endurance"},
        {{4, "", "Fun run"}, "4: Fun run", "4: Fun run"},
        {{5, "Endurance", "Night stint"},
         "5: Endurance (Night stint) (Endurance / Night stint)",
         "5: Endurance (Night stint) (Endurance / Night stint)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_session_entry_in(Language::En, c.entry), c.en);
        EXPECT_EQ(format_session_entry_in(Language::Pl, c.entry), c.pl);
    }
}

TEST(InfoReport, SessionTrackAndCarLines) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SessionInfo s;
    s.session_num = 4;
    s.sessions = {{0, "Practice", "Open Practice"}, {4, "", ""}};
    s.track.name = "spa";
    s.track.config_name = "GP";
    s.track.id = 14;
    s.track.length_m = 7000.0;
    // Sector starts are fractions of the track length: 0.5 × 7000 m gives 3500.0 m, and NaN gives
    // a dash for both the fraction and the metres.
    s.track.sector_starts_pct = {0.0, nan, 0.5};
    s.car.screen_name = "Car";
    s.car.redline_rpm = 7499.6;
    s.yaml_warning = "bad text";
    s.start_unix = 1000;
    s.session_start_time_s = 0.5;
    const InfoReport report = make_info_report("x.ibt", build_file(2), s);
    const std::string en = info_text_in(Language::En, report);
    // Entries are joined with "; ", and an entry with no names shows only its number.
    EXPECT_EQ(line_value(en, "Sessions in YAML:"), "0: practice (Practice / Open Practice); 4");
    EXPECT_EQ(line_value(en, "Current session:"), "4");
    EXPECT_EQ(line_value(en, "Track:"), "spa (GP)");
    EXPECT_EQ(line_value(en, "  ID / name:"), "14 / spa");
    EXPECT_EQ(line_value(en, "  Turns (YAML):"), "\u2014");
    EXPECT_EQ(line_value(en, "Sectors:"),
              "0: 0.000000 (0.0 m); 1: \u2014 (\u2014 m); 2: 0.500000 (3500.0 m)");
    EXPECT_EQ(line_value(en, "  Redline:"), "7500 rpm");
    // The epoch is the unix start minus the session start time: 1000 − 0.5 gives 999.500.
    EXPECT_EQ(line_value(en, "Session epoch (unix):"), "999.500");
    // A YAML warning adds a final "fallback read" line quoting the warning.
    EXPECT_TRUE(en.ends_with("\nYAML:                    fallback read (bad text)\n")) << en;
    const std::string pl = info_text_in(Language::Pl, report);
    EXPECT_EQ(line_value(pl, "  Odcięcie:"), "7500 obr./min");
    EXPECT_TRUE(pl.ends_with("\nYAML:                    odczyt awaryjny (bad text)\n")) << pl;
    // Labels are padded by code points: "Bieżąca sesja:" has 14 of them.
    EXPECT_NE(pl.find("\nBieżąca sesja:           4\n"), std::string::npos) << pl;

    // Key order is checked on the top level; the NaN sector start becomes null, and an unset turn
    // count is null.
    const auto doc = nlohmann::ordered_json::parse(info_json(report));
    EXPECT_EQ(doc.at("sector_starts_m"), nlohmann::ordered_json::parse("[0.0, null, 3500.0]"));
    EXPECT_TRUE(doc.at("session").at("track_num_turns").is_null());
    std::vector<std::string> keys;
    for (const auto& item : doc.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "file", "file_len", "header", "disk_sub_header", "record_count",
                        "declared_record_count", "recording_duration_s", "session_duration_s",
                        "start_utc", "epoch_start_unix", "session", "sector_starts_m"}));
}

// An empty SessionInfo yields "none"/"brak" for sessions and sectors, session 0, and an empty JSON
// array of sector starts.
TEST(InfoReport, EmptySessionsAndSectors) {
    const InfoReport report = make_info_report("x.ibt", build_file(2), SessionInfo{});
    const std::string en = info_text_in(Language::En, report);
    EXPECT_EQ(line_value(en, "Sessions in YAML:"), "none");
    EXPECT_EQ(line_value(en, "Sectors:"), "none");
    EXPECT_EQ(line_value(en, "Current session:"), "0");
    const std::string pl = info_text_in(Language::Pl, report);
    EXPECT_EQ(line_value(pl, "Sesje w YAML:"), "brak");
    EXPECT_EQ(line_value(pl, "Sektory:"), "brak");
    EXPECT_EQ(nlohmann::json::parse(info_json(report)).at("sector_starts_m"),
              nlohmann::json::array());
}

}  // namespace
}  // namespace qel
