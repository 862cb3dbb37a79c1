/*
 * Checks the label functions that turn track, car and session data into English and Polish display
 * text, and the helpers behind dated labels: rounding a double to int64, turning a time difference
 * into a local offset, and guessing that offset from the stamp in a recording's file name. Each
 * test runs a table of cases through one function, so a new case is one more row. make_exclusion
 * joins the dated session label, the track label and the car label with em dashes.
 */
#include "library/labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "library/lap_id.h"

namespace qel {
namespace {

constexpr std::int64_t k_i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t k_i64_min = std::numeric_limits<std::int64_t>::min();

// 2024-03-09 14:05:59 read as UTC.
constexpr std::int64_t k_stamp = 1709993159;
// The date and time in this file name, read as UTC, equal k_stamp, so a session start of k_stamp -
// d gives guess_local_offset a difference of d seconds.
constexpr const char* k_stamped_path = "/rec/mx5_okayama 2024-03-09_14-05-59.ibt";

// Fills only the four fields these cases vary; the empty defaults reach the fallbacks.
TrackInfo track(std::int64_t id, std::string name, std::string display_name = "",
                std::string config_name = "") {
    TrackInfo t;
    t.id = id;
    t.name = std::move(name);
    t.display_name = std::move(display_name);
    t.config_name = std::move(config_name);
    return t;
}

CarInfo car(std::string screen_name, std::string path) {
    CarInfo c;
    c.screen_name = std::move(screen_name);
    c.path = std::move(path);
    return c;
}

// The display name is preferred over the name and the configuration follows in parentheses; only
// when both names and the configuration are empty does the id stand in, its sign kept.
TEST(Labels, TrackLabel) {
    struct Case {
        TrackInfo track;
        const char* en;
        const char* pl;
    } cases[] = {
        {track(1, "spa", "Spa", "Endurance"), "Spa (Endurance)", "Spa (Endurance)"},
        {track(1, "spa"), "spa", "spa"},
        {track(1, "spa", "Spa"), "Spa", "Spa"},
        // A configuration without any name keeps its parentheses.
        {track(1, "", "", "Oval"), " (Oval)", " (Oval)"},
        {track(14, ""), "track #14", "tor #14"},
        {track(-3, ""), "track #-3", "tor #-3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(track_label(c.track, Language::En), c.en);
        EXPECT_EQ(track_label(c.track, Language::Pl), c.pl);
    }
}

// The screen name comes first with the path in parentheses; either alone is the whole label, and
// only with both empty is the translated placeholder used.
TEST(Labels, CarLabel) {
    struct Case {
        CarInfo car;
        const char* en;
        const char* pl;
    } cases[] = {
        {car("Mazda MX-5", "mx5 mx52016"), "Mazda MX-5 (mx5 mx52016)", "Mazda MX-5 (mx5 mx52016)"},
        {car("Mazda MX-5", ""), "Mazda MX-5", "Mazda MX-5"},
        {car("", "mx5 mx52016"), "mx5 mx52016", "mx5 mx52016"},
        {car("", ""), "unknown car", "nieznane auto"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(car_label(c.car, Language::En), c.en);
        EXPECT_EQ(car_label(c.car, Language::Pl), c.pl);
    }
}

// An entry with the session's number decides the label; with none, the event type is used: known
// types are translated, other text is trimmed of white space and kept, and blank text gives the
// generic word.
TEST(Labels, SessionLabel) {
    const std::vector<SessionEntry> entries = {
        {0, "Practice", "Open Practice"}, {2, "Race", "Heat Race"}, {2, "Race", "Race"}};
    struct Case {
        std::int32_t session_num;
        std::vector<SessionEntry> sessions;
        const char* event_type;
        const char* en;
        const char* pl;
    } cases[] = {
        {0, entries, "Race", "practice", "trening"},
        // The first entry with the number wins.
        {2, entries, "", "race (Heat Race)", "wyścig (Heat Race)"},
        {5, entries, "Test", "testing", "testy"},
        {5, entries, "  Endurance \t", "Endurance", "Endurance"},
        {5, {}, "", "session", "sesja"},
        {5, {}, " \t", "session", "sesja"},
    };
    for (const auto& c : cases) {
        SessionInfo s;
        s.session_num = c.session_num;
        s.sessions = c.sessions;
        s.event_type = c.event_type;
        EXPECT_EQ(session_label(s, Language::En), c.en) << c.session_num << c.event_type;
        EXPECT_EQ(session_label(s, Language::Pl), c.pl) << c.session_num << c.event_type;
    }
}

// With an offset of 3600 the start is shown one hour later with no suffix; without an offset it is
// shown as UTC with the suffix. The session part is the translated event type.
TEST(Labels, DateSessionLabel) {
    SessionInfo s;
    s.event_type = "Race";
    EXPECT_EQ(date_session_label(k_stamp, 3600, s, Language::En), "2024-03-09 15:05:59, race");
    EXPECT_EQ(date_session_label(k_stamp, std::nullopt, s, Language::Pl),
              "2024-03-09 14:05:59 UTC, wyścig");
}

// The cases fix the rule: the difference rounds to a multiple of 900 s, halves away from zero, and
// is accepted only within 60 s of that multiple and with the multiple at most 14 hours either way.
// For 7205 the multiple is 7200, 5 s away, so 7200 comes back; for 7261 it is 61 s away, so none
// does.
TEST(Labels, OffsetRuleAtItsEdges) {
    struct Case {
        std::int64_t difference;
        std::optional<std::int64_t> offset;
    } cases[] = {
        {0, 0},
        {7198, 7200},
        {3600, 3600},
        {7205, 7200},
        {7260, 7200},  // 60 s away: accepted
        {7261, std::nullopt},
        {7140, 7200},
        {7139, std::nullopt},
        {-7260, -7200},
        {-7261, std::nullopt},
        {450, std::nullopt},  // a half rounds away from zero, to 900, and is 450 s away
        {50400, 50400},
        {50460, 50400},
        {-50400, -50400},
        {-50460, -50400},
        {51300, std::nullopt},  // 14:15 is more than 14 hours
        {-51300, std::nullopt},
        {54000, std::nullopt},  // 15 hours
        {k_i64_max, std::nullopt},
        {k_i64_min, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local_offset_of_difference(c.difference), c.offset) << c.difference;
}

// Halves round away from zero, NaN gives 0, and anything beyond the int64 range, infinities
// included, clamps to the nearer end; 2^63 as a double is already one past the maximum, so it
// clamps too.
TEST(Labels, RoundingSaturatesAndNaNIsZero) {
    struct Case {
        double x;
        std::int64_t r;
    } cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {std::nan(""), 0},
        {1e300, k_i64_max},
        {-1e300, k_i64_min},
        {std::numeric_limits<double>::infinity(), k_i64_max},
        {-std::numeric_limits<double>::infinity(), k_i64_min},
        {9223372036854775808.0, k_i64_max},
        {-9223372036854775808.0, k_i64_min},
    };
    for (const auto& c : cases) EXPECT_EQ(round_to_i64_saturating(c.x), c.r) << c.x;
}

// The offset is the file name's stamp read as UTC less the session start, put through the rule
// above: a start 7198 s before the stamp gives 7200, one 3600 s after gives -3600. A name without
// a stamp, an empty or directory path, a name that is not UTF-8 and a subtraction that overflows
// int64 all give none.
TEST(Labels, OffsetGuessedFromFileName) {
    struct Case {
        std::string path;
        std::int64_t start_unix;
        std::optional<std::int64_t> offset;
    } cases[] = {
        {k_stamped_path, k_stamp - 7198, 7200},
        {k_stamped_path, k_stamp - 3600, 3600},
        {k_stamped_path, k_stamp - 7261, std::nullopt},
        {k_stamped_path, k_stamp + 3600, -3600},
        {"/rec/no stamp.ibt", k_stamp, std::nullopt},
        {"/rec/", k_stamp, std::nullopt},
        {"", k_stamp, std::nullopt},
        {"/rec/\xff_2024-03-09_14-05-59.ibt", k_stamp, std::nullopt},  // not UTF-8
        {k_stamped_path, k_i64_min, std::nullopt},                     // the subtraction overflows
        {k_stamped_path, k_i64_max, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guess_local_offset(path_from_utf8(c.path), c.start_unix), c.offset)
            << c.path << " " << c.start_unix;
}

// The start is 7205 s before the file-name stamp, so the offset is 7200 and the local time shown
// is the start plus 7200 s, 5 s before the stamp. The recording id, path and exclusion time are
// carried over as given.
TEST(Labels, ExclusionLabelWithEmDashes) {
    SourceRecord source;
    source.path = PathText(k_stamped_path);
    source.session.start_unix = k_stamp - 7205;
    source.session.track = track(219, "okayama", "Okayama", "full");
    source.session.car = car("Mazda MX-5", "mx5 mx52016");
    source.session.event_type = "Race";
    const Exclusion en = make_exclusion(source, 1'800'000'000, Language::En);
    EXPECT_EQ(en.recording, recording_id(source.session));
    EXPECT_EQ(en.path, std::filesystem::path(k_stamped_path));
    EXPECT_EQ(en.excluded_unix, 1'800'000'000);
    // Offset 7200: the local date is the stamp less 5 s.
    EXPECT_EQ(en.label,
              "2024-03-09 14:05:54, race \u2014 Okayama (full) \u2014 Mazda MX-5 (mx5 mx52016)");

    // Now the difference is 7261 s, which the rule rejects, so the start is shown as UTC, 7261 s
    // before the stamp, and the empty car falls back to the Polish placeholder.
    source.session.start_unix = k_stamp - 7261;
    source.session.car = car("", "");
    EXPECT_EQ(make_exclusion(source, 0, Language::Pl).label,
              "2024-03-09 12:04:58 UTC, wyścig \u2014 Okayama (full) \u2014 nieznane auto");
}

}  // namespace
}  // namespace qel
