/*
 * Tests read_yaml_fallback, a line-by-line reader that pulls known fields out of session text into
 * a SessionYaml. A line with no leading space opens a section, and fields are keys at exactly one
 * space of indentation. List items start with a dash and a blank, and their inner keys sit deeper.
 * Inside the Sessions, Drivers and Sectors lists, state carries from line to line until another
 * one-space key or a top-level line ends the list. Values are trimmed and lose one surrounding
 * pair of quotes; an empty or tilde value counts as absent, and a later key replaces an earlier
 * one.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/session_yaml_text.h"
#include "telemetry/fallback_session_reader.h"

namespace qel {
namespace {

TEST(FallbackReader, EmptyOrUnreadableTextGivesAllAbsent) {
    // Empty, blank and colon-free text all give an all-absent SessionYaml.
    EXPECT_EQ(read_yaml_fallback(""), SessionYaml{});
    EXPECT_EQ(read_yaml_fallback("\n\n   \n"), SessionYaml{});
    EXPECT_EQ(read_yaml_fallback("no colon here\n--- \n..."), SessionYaml{});
    // Lines before the first top-level line belong to no section.
    EXPECT_EQ(read_yaml_fallback(" TrackName: x\n"), SessionYaml{});
}

TEST(FallbackReader, WeekendFieldsOnlyAtIndentOne) {
    // Only keys at exactly one space count: the two-space key and the dash item are skipped. A
    // carriage return ends a line like a newline does, and trailing blanks are trimmed from
    // values.
    const SessionYaml y = read_yaml_fallback(
        "WeekendInfo:\n"
        " TrackName: spa\n"
        "  TrackDisplayName: two spaces\n"
        " - TrackConfigName: an item\n"
        " TrackID: 166.0\n"
        " TrackLength: 7.00 km\n"
        " TrackLatitude: 50.437 m\n"
        " TrackNumTurns: 0\n"
        " SessionID: 12\r"  // a carriage return ends a line too
        " SubSessionID: x\n"
        " EventType: Race   \n"
        " Category: Road\n");
    EXPECT_EQ(y.track_name, "spa");
    EXPECT_FALSE(y.track_display_name);
    EXPECT_FALSE(y.track_config_name);
    // The text 166.0 is accepted as the integer 166.
    EXPECT_EQ(y.track_id, 166);
    // A km unit scales the number, so 7.00 km gives 7000 m, while the m after the latitude leaves
    // 50.437 unchanged.
    EXPECT_EQ(y.track_length_m, 7000.0);
    EXPECT_EQ(y.track_latitude, 50.437);
    // A present 0 stays present rather than becoming absent.
    EXPECT_EQ(y.track_num_turns, 0);
    EXPECT_EQ(y.session_id, 12);
    // A value that is not a number leaves the field absent.
    EXPECT_FALSE(y.sub_session_id);
    EXPECT_EQ(y.event_type, "Race");
    EXPECT_EQ(y.category, "Road");
    // At indentation 0 the line is a new section, not a field.
    EXPECT_FALSE(read_yaml_fallback("WeekendInfo:\nTrackName: spa\n").track_name);
}

TEST(FallbackReader, ValueQuotesEmptyTildeAndLaterKeyWins) {
    struct Case {
        const char* value_line;
        std::optional<std::string> expected;
    };
    // Every value line follows TrackName: first. The absent results therefore show that an empty,
    // tilde or unpaired-quote value also clears the earlier value. A # stays part of the value,
    // and blanks before the colon are allowed.
    const Case cases[] = {
        {" TrackName: 'Spa: Francorchamps'", "Spa: Francorchamps"},
        {" TrackName: \"spa", "spa"},        // no closing quote: only the first goes
        {" TrackName: \"a\\tb\"", "a\\tb"},  // nothing unescaped
        {" TrackName: ''spa''", "'spa'"},    // one pair only
        {" TrackName: '", std::nullopt},
        {" TrackName: \"\"", std::nullopt},
        {" TrackName:", std::nullopt},
        {" TrackName: ~", std::nullopt},
        {" TrackName: spa # the old layout", "spa # the old layout"},
        {" TrackName: a: b", "a: b"},  // the first colon splits
        {" TrackName :  spa  ", "spa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value_line);
        const std::string text =
            std::string("WeekendInfo:\n TrackName: first\n") + c.value_line + "\n";
        EXPECT_EQ(read_yaml_fallback(text).track_name, c.expected);
    }
}

TEST(FallbackReader, SessionsListLayout) {
    const SessionYaml y = read_yaml_fallback(
        "SessionInfo:\n"
        " CurrentSessionNum: 2\n"
        " Sessions:\n"
        " - SessionNum: 0\n"
        "   SessionType: Practice\n"
        "   SessionName: PRACTICE\n"
        "   ResultsFastestLap:\n"
        "   - CarIdx: 255\n"
        "     SessionNum: 77\n"
        " - SessionNum: 2147483648\n"  // beyond i32: dropped
        "   SessionType: Too big\n"
        " - SessionLaps: 5\n"  // completed by a later SessionNum line
        "   SessionNum: 1\n"
        "   SessionName: QUALIFY\n"
        " - SessionType: no number\n"  // dropped
        " - SessionNum: 2\n"
        "   SessionType: Race\n"
        "   SessionType: Race 2\n");
    EXPECT_EQ(y.current_session_num, 2);
    // The nested ResultsFastestLap item at deeper indentation does not replace entry 0's number,
    // and a repeated SessionType keeps the later value. Fields never given are empty strings.
    const std::vector<SessionEntry> expected = {
        {0, "Practice", "PRACTICE"}, {1, "", "QUALIFY"}, {2, "Race 2", ""}};
    EXPECT_EQ(y.sessions, expected);
}

TEST(FallbackReader, OtherSessionInfoKeyEndsSessionsList) {
    const SessionYaml y = read_yaml_fallback(
        "SessionInfo:\n"
        " Sessions:\n"
        " - SessionNum: 0\n"
        " Other: 1\n"
        " - SessionNum: 1\n"  // no longer in the list
        " Sessions:\n"
        " - SessionNum: 3\n"
        " CurrentSessionNum: 4\n"
        " - SessionNum: 5\n");
    // Other: ends the list, so the item after it is lost. A second Sessions: key reopens the list
    // and appends 3. CurrentSessionNum also ends the list, so 5 is lost while CurrentSessionNum
    // still reads 4.
    const std::vector<SessionEntry> expected = {{0, "", ""}, {3, "", ""}};
    EXPECT_EQ(y.sessions, expected);
    EXPECT_EQ(y.current_session_num, 4);
}

TEST(FallbackReader, DriverSelectedByCarIdxAtTheEnd) {
    // The driver is chosen from the first Drivers item whose CarIdx equals DriverCarIdx, whether
    // DriverCarIdx comes before or after the list.
    const std::string drivers =
        " Drivers:\n"
        " - CarIdx: 3\n"
        "   UserName: Other\n"
        " - CarIdx: 5\n"
        "   UserName: Me\n"
        "   CarScreenName: Mazda MX-5\n"
        "   CarPath: mx5 mx52016\n"
        "   CarID: 67\n"
        " - UserName: Twin\n"
        "   CarIdx: 5\n"
        "   CarID: 99\n";
    // DriverCarIdx after the list ends it and still selects.
    SessionYaml y = read_yaml_fallback("DriverInfo:\n DriverCarRedLine: 7500.000\n" + drivers +
                                       " DriverCarIdx: 5\n DriverCarGearNumForward: 6\n"
                                       " DriverSetupName: baseline.sto\n");
    EXPECT_EQ(y.driver_car_idx, 5);
    EXPECT_EQ(y.driver_car_red_line, 7500.0);
    EXPECT_EQ(y.driver_car_gear_num_forward, 6);
    EXPECT_EQ(y.driver_setup_name, "baseline.sto");
    EXPECT_EQ(y.user_name, "Me");  // the first match wins
    EXPECT_EQ(y.car_screen_name, "Mazda MX-5");
    EXPECT_EQ(y.car_path, "mx5 mx52016");
    EXPECT_EQ(y.car_id, 67);

    // Before the list.
    y = read_yaml_fallback("DriverInfo:\n DriverCarIdx: 3\n" + drivers);
    EXPECT_EQ(y.user_name, "Other");
    // The chosen item has no CarID, so car_id stays absent instead of taking another item's value.
    EXPECT_FALSE(y.car_id);

    // No DriverCarIdx, or no match: no driver fields.
    for (const std::string& head :
         {std::string("DriverInfo:\n"), std::string("DriverInfo:\n DriverCarIdx: 9\n")}) {
        // Without DriverCarIdx, or with one that no item has, every driver field stays absent.
        y = read_yaml_fallback(head + drivers);
        EXPECT_FALSE(y.user_name);
        EXPECT_FALSE(y.car_id);
    }
}

TEST(FallbackReader, TopLevelCommentWithColonEndsSection) {
    // A column-0 line starting with # acts as a top-level line only when it contains a colon. Here
    // it ends DriverInfo, so the following setup name and driver item are never read. The
    // colon-free comment is skipped, and the tab-led line still opens WeekendInfo.
    const SessionYaml y = read_yaml_fallback(
        "DriverInfo:\n"
        " DriverCarIdx: 0\n"
        "# note: damaged\n"
        " DriverSetupName: lost\n"
        " Drivers:\n"
        " - CarIdx: 0\n"
        "   UserName: lost\n"
        "# no colon is skipped\n"
        "\tWeekendInfo: x\n"  // a tab is no indentation: a top-level line
        " TrackName: found\n");
    EXPECT_EQ(y.driver_car_idx, 0);
    EXPECT_FALSE(y.driver_setup_name);
    EXPECT_FALSE(y.user_name);
    EXPECT_EQ(y.track_name, "found");
}

TEST(FallbackReader, SectorsAtAnyDepth) {
    // Every SectorStartPct inside the Sectors list counts at any indentation, including on the
    // dash line, and a trailing unit is ignored. Values that are empty or not numbers are skipped,
    // and Other: ends the list, so 0.9 is not read.
    const SessionYaml y = read_yaml_fallback(
        "SplitTimeInfo:\n"
        " Sectors:\n"
        " - SectorNum: 0\n"
        "   SectorStartPct: 0.000000\n"
        " - SectorStartPct: 0.25 pct\n"  // on the item line, with a unit
        "       SectorStartPct: 0.5\n"   // deeper
        "   SectorStartPct: none\n"      // not a number: left out
        "   SectorStartPct:\n"
        " Other:\n"
        "   SectorStartPct: 0.9\n");  // no longer in the list
    EXPECT_EQ(y.sector_starts_pct, (std::vector<double>{0.0, 0.25, 0.5}));
}

TEST(FallbackReader, ItemNeedsDashAndBlank) {
    // "-SessionNum" and "-\tSessionNum" are keys of their own, which end the
    // list like any other key at one space.
    const SessionYaml y = read_yaml_fallback(
        "SessionInfo:\n"
        " Sessions:\n"
        " -SessionNum: 1\n"
        " - SessionNum: 2\n"
        " Sessions:\n"
        " -\tSessionNum: 3\n"
        " - SessionNum: 4\n"
        " Sessions:\n"
        " - SessionNum: 5\n");
    // In each earlier list the malformed dash line ends the list, so the well-formed item after it
    // is no longer collected; only the third list survives.
    EXPECT_EQ(y.sessions, (std::vector<SessionEntry>{{5, "", ""}}));
}

}  // namespace
}  // namespace qel
