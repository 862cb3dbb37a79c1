/*
 * Tests the session-kind helpers with tables of cases. normalize_words folds case and whitespace.
 * session_type_group maps free text to a row of session_type_groups. session_entry_label builds
 * English and Polish labels for a numbered entry. name_with_detail joins two names. Each case
 * streams its input into the failure message, so a failing row names itself.
 */
#include "library/session_kind.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// Any run of whitespace, including no-break, em and ideographic spaces, becomes one ASCII space
// and is trimmed at both ends. Letters use the full Unicode lowercase mapping, so "İ" turns into
// "i" plus a combining dot. Input that is blank throughout gives an empty string.
TEST(SessionKind, NormalizeWords) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Open \t Practice\n", "open practice"},
        {"\u00a0HEAT\u2003RACE\u3000", "heat race"},
        {"ŁÓDŹ ZAŻÓŁĆ", "łódź zażółć"},
        {"İstanbul", "i\u0307stanbul"},  // full mapping: İ becomes two code points
        {"", ""},
        {" \t ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_words(c.in), c.out) << c.in;
}

// The text is normalized before lookup, so "  Heat   RACE " finds the race row, and "Warm-Up" and
// "warm up" reach the same row. Text that names no group, such as "Endurance" or the empty string,
// gives null.
TEST(SessionKind, GroupOfText) {
    struct Case {
        const char* text;
        const char* en;  // null: no group
    } cases[] = {
        {"  Heat   RACE ", "race"},   {"Open Qualify", "qualifying"},
        {"Warm-Up", "warm-up"},       {"warm up", "warm-up"},
        {"Lone Qualifying", nullptr}, {"Offline Testing", "offline testing"},
        {"Test", "testing"},          {"Time Trial", "time trial"},
        {"Endurance", nullptr},       {"", nullptr},
    };
    for (const auto& c : cases) {
        const SessionTypeGroup* g = session_type_group(c.text);
        if (!c.en) {
            EXPECT_EQ(g, nullptr) << c.text;
        } else {
            // ASSERT rather than EXPECT, so a null group is never dereferenced on the next line.
            ASSERT_NE(g, nullptr) << c.text;
            EXPECT_EQ(g->en, c.en) << c.text;
        }
    }
}

// Each match word must lead back to its own row by address, so a word listed in two rows fails
// here.
TEST(SessionKind, EveryMatchWordInOneRow) {
    for (const auto& group : session_type_groups)
        for (auto word : group.match_words) EXPECT_EQ(session_type_group(word), &group) << word;
}

// In these cases a recognised type gives the group's translated word, sometimes with the name in
// parentheses. An unknown type is shown trimmed and untranslated. A blank type and blank name fall
// back to "session N" or "sesja N", negative numbers included. A blank type with a name gives the
// trimmed name.
TEST(SessionKind, EntryLabels) {
    struct Case {
        SessionEntry entry;
        const char* en;
        const char* pl;
    } cases[] = {
        {{1, "Race", "Race"}, "race", "wyścig"},
        {{1, "Race", "Heat Race"}, "race (Heat Race)", "wyścig (Heat Race)"},
        {{0, "Practice", "Open Practice"}, "practice", "trening"},
        {{0, "Offline Testing", "Test"}, "offline testing", "testy offline"},
        {{0, "Qualify", "  "}, "qualifying", "kwalifikacje"},
        {{3, "Endurance", "Endurance"}, "Endurance", "Endurance"},
        {{3, "Endurance", "Night stint"}, "Endurance (Night stint)", "Endurance (Night stint)"},
        {{3, " Endurance ", ""}, "Endurance", "Endurance"},
        {{2, "", ""}, "session 2", "sesja 2"},
        {{-1, " ", "\t"}, "session -1", "sesja -1"},
        {{2, "", " Fun run "}, "Fun run", "Fun run"},
        {{2, "Lone Qualifying", "lone  qualifying"}, "Lone Qualifying", "Lone Qualifying"},
        {{2, "Race", "Sprint"}, "race (Sprint)", "wyścig (Sprint)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session_entry_label(c.entry, Language::En), c.en) << c.en;
        EXPECT_EQ(session_entry_label(c.entry, Language::Pl), c.pl) << c.pl;
    }
}

// The second text is put in parentheses after the first; when either is empty, the other stands
// alone, and two empties give an empty string.
TEST(SessionKind, NameWithDetail) {
    struct Case {
        const char* first;
        const char* second;
        const char* out;
    } cases[] = {
        {"Mazda MX-5 Cup", "mx5 mx52016", "Mazda MX-5 Cup (mx5 mx52016)"},
        {"Mazda MX-5 Cup", "", "Mazda MX-5 Cup"},
        {"", "mx5 mx52016", "mx5 mx52016"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(name_with_detail(c.first, c.second), c.out);
}

}  // namespace
}  // namespace qel
