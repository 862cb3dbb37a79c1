/*
 * Tests the session YAML read path. check_yaml_limits screens the raw text for size, indent,
 * stacked markers, flow nesting and anchors, and reports the first violation as a bilingual
 * message. parse_session_yaml runs the YAML parser when the text passes. When the limits skip the
 * parser or the parser reports an error, it uses read_yaml_fallback and attaches a warning built
 * by yaml_skipped_warning or yaml_error_warning. Parity tests render a CanonicalSession with
 * canonical_session_yaml and require both readers to produce the same SessionYaml. The last tests
 * cover parse_yaml_document's field extraction and the YamlValue reader helpers.
 */
#include "telemetry/session_yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/session_yaml_text.h"
#include "telemetry/fallback_session_reader.h"
#include "telemetry/yaml_value.h"

namespace qel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Concatenates n copies of s; n of 0 gives an empty string.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Keeps only the English message so the tests can compare plain strings; nullopt means the text is
// within every limit.
std::optional<std::string> limit_en(const std::string& text) {
    std::optional<Bilingual> m = check_yaml_limits(text);
    if (!m) return std::nullopt;
    return m->en;
}

// --- limit check -----------------------------------------------------------

TEST(YamlLimits, SizeBoundary) {
    // The limit is inclusive: 16777216 bytes pass and one more byte fails.
    EXPECT_FALSE(check_yaml_limits(std::string(16777216, 'a')));
    EXPECT_EQ(check_yaml_limits(std::string(16777217, 'a')),
              (Bilingual{"the YAML has 16777217 B, the limit is 16777216 B",
                         "YAML ma 16777217 B, limit to 16777216 B"}));
    // Counted in UTF-8 bytes: é is two.
    EXPECT_EQ(limit_en(std::string(16777215, 'a') + "\u00E9"),
              "the YAML has 16777217 B, the limit is 16777216 B");
}

TEST(YamlLimits, IndentationBoundary) {
    // The indent limit is also inclusive (64 passes, 65 fails), and line numbers count from 1.
    EXPECT_FALSE(check_yaml_limits("a:\n" + std::string(64, ' ') + "b: 1\n"));
    EXPECT_EQ(check_yaml_limits("a:\n" + std::string(65, ' ') + "b: 1\n"),
              (Bilingual{"an indent of 65 spaces in line 2 exceeds 64",
                         "wcięcie 65 spacji w linii 2 przekracza 64"}));
    // Each tab adds one to the indent count, so 60 spaces and 5 tabs make 65.
    EXPECT_EQ(limit_en(std::string(60, ' ') + std::string(5, '\t') + "b"),
              "an indent of 65 spaces in line 1 exceeds 64");
    // A line made only of spaces is still checked.
    EXPECT_EQ(limit_en("a\n" + std::string(70, ' ')),
              "an indent of 70 spaces in line 2 exceeds 64");
    // A carriage return ends a line too.
    EXPECT_EQ(limit_en("a\rb\r\n" + std::string(65, ' ') + "c"),
              "an indent of 65 spaces in line 4 exceeds 64");
}

TEST(YamlLimits, StackedMarkersBoundary) {
    // Eight stacked "- " markers at the line start are allowed; a ninth is rejected.
    EXPECT_FALSE(check_yaml_limits(repeat("- ", 8) + "word"));
    EXPECT_EQ(check_yaml_limits(repeat("- ", 9) + "word"),
              (Bilingual{"9 nested lists or keys (- ? :) in line 1 exceed 8",
                         "9 zagnieżdżonych list lub kluczy (- ? :) w linii 1 przekracza 8"}));
    // Markers may be separated by tabs or by several spaces. Here 4 "?", 4 ":" and a final "-" at
    // the line end make 9.
    EXPECT_EQ(limit_en("x\n  " + repeat("?\t", 4) + repeat(":  ", 4) +
                       "-"),  // the last one ends the line
              "9 nested lists or keys (- ? :) in line 2 exceed 8");
    // "-word" is text, not a marker, so only the first 8 count.
    EXPECT_FALSE(
        check_yaml_limits(repeat("- ", 8) + "-word"));  // a dash before a letter is no marker
    // Only markers at the start of a line count; after "key: " even 20 are ignored.
    EXPECT_FALSE(check_yaml_limits("key: " + repeat("- ", 20) + "x"));  // not at the line start
}

TEST(YamlLimits, FlowNestingBoundary) {
    // 32 open brackets pass and 33 fail; closing brackets are not needed to reach the limit.
    EXPECT_FALSE(check_yaml_limits(std::string(32, '[')));
    EXPECT_EQ(check_yaml_limits(std::string(33, '[')),
              (Bilingual{"the nesting of [ / { in line 1 exceeds 32",
                         "zagnieżdżenie [ / { w linii 1 przekracza 32"}));
    // The depth carries over lines; closing brackets never take it below 0.
    EXPECT_EQ(limit_en(std::string(20, '[') + "\n" + std::string(13, '{')),
              "the nesting of [ / { in line 2 exceeds 32");
    // Stray closers at the start are clamped at 0, so the 32 openers after them still pass.
    EXPECT_FALSE(check_yaml_limits("]]]}}\n" + std::string(32, '[')));
    // Balanced groups only ever reach depth 4, however many times they repeat.
    EXPECT_FALSE(check_yaml_limits(repeat("[[[[]]]]", 100)));
    // Brackets inside quotes count the same.
    EXPECT_EQ(limit_en("a: '" + std::string(33, '{') + "'"),
              "the nesting of [ / { in line 1 exceeds 32");
}

TEST(YamlLimits, Anchors) {
    // Any anchor is refused, even a harmless one, and it is reported by line.
    EXPECT_EQ(check_yaml_limits("a: 1\nb: &x 2\n"),
              (Bilingual{"a YAML anchor (&) in line 2", "kotwica YAML (&) w linii 2"}));
    // An & is counted as an anchor at the line start, after a space or NBSP, after "[" or ",", and
    // inside quotes, when a non-space character follows, including a non-ASCII one such as é.
    for (const char* text :
         {"&a b", "a: [&x 1]", "a: {k: 1,&y 2}", "a: 'q &x'", "a:\u00A0&x", "a: &\u00E9"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(limit_en(text), "a YAML anchor (&) in line 1");
    }
    // No anchor is counted when the & follows a letter (ASCII or é) or another &, or when it is
    // followed by a space, an NBSP or the end of the text.
    for (const char* text : {"a: b&c", "a: & b", "a: &", "a: &\u00A0b", "a: x&&y", "a: é&x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(check_yaml_limits(text));
    }
}

TEST(YamlLimits, FirstViolationInTextOrderWins) {
    const std::string text =
        "a: 1\nb: 2\nc: &x 3\n" + repeat("d: 4\n", 5) + std::string(100, ' ') + "e";
    EXPECT_EQ(limit_en(text), "a YAML anchor (&) in line 3");
    // Within one line: indentation before markers before nesting.
    EXPECT_EQ(limit_en(std::string(65, ' ') + repeat("- ", 9) + std::string(40, '[')),
              "an indent of 65 spaces in line 1 exceeds 64");
    EXPECT_EQ(limit_en(repeat("- ", 9) + std::string(40, '[')),
              "9 nested lists or keys (- ? :) in line 1 exceed 8");
}

// --- warnings ----------------------------------------------------------------

TEST(SessionYamlWarning, BothLanguages) {
    const Bilingual m{"limit en", "limit pl"};
    // A skipped parser puts the reason in parentheses, while a parser error follows a colon; both
    // end with the fallback note.
    EXPECT_EQ(yaml_skipped_warning(m),
              (Bilingual{"the YAML parser was skipped (limit en); the fallback read was used",
                         "pominięto parser YAML (limit pl); użyto odczytu awaryjnego"}));
    EXPECT_EQ(yaml_error_warning(m),
              (Bilingual{"the YAML parser reported an error: limit en; the fallback read was used",
                         "parser YAML zgłosił błąd: limit pl; użyto odczytu awaryjnego"}));
}

TEST(ParseSessionYaml, EmptyAreaFallsBackWithEmptyDocument) {
    // Text with no document content, empty or comment only, gives an empty SessionYaml and an
    // "empty document" error instead of a parsed map.
    for (const char* text : {"", "# only a comment\n"}) {
        SCOPED_TRACE(text);
        const ParsedSessionYaml p = parse_session_yaml(text);
        EXPECT_EQ(p.yaml, SessionYaml{});
        EXPECT_EQ(
            p.warning,
            (Bilingual{
                "the YAML parser reported an error: empty document; the fallback read was used",
                "parser YAML zgłosił błąd: pusty dokument; użyto odczytu awaryjnego"}));
    }
}

TEST(ParseSessionYaml, ParserErrorGivesPosition) {
    ParsedSessionYaml p = parse_session_yaml("a: b: c");
    ASSERT_TRUE(p.warning);
    EXPECT_THAT(p.warning->en, StartsWith("the YAML parser reported an error: "));
    EXPECT_THAT(p.warning->en, HasSubstr(" at byte 4 line 1 column 5; the fallback read was used"));
    EXPECT_THAT(p.warning->pl, HasSubstr(" at byte 4 line 1 column 5; użyto odczytu awaryjnego"));

    // Line and column count from 1, the byte offset from 0.
    p = parse_session_yaml("WeekendInfo:\n TrackName: a: b\n");
    ASSERT_TRUE(p.warning);
    EXPECT_THAT(p.warning->en, HasSubstr(" at byte 26 line 2 column 14;"));
    // The fallback read the text instead.
    EXPECT_EQ(p.yaml.track_name, "a: b");
}

TEST(ParseSessionYaml, DocumentNotAMap) {
    // A sequence, a plain scalar and a bare "---" document all count as "not a map", unlike an
    // empty text, which counts as "empty document".
    for (const char* text : {"- a\n- b\n", "just text\n", "---\n"}) {
        SCOPED_TRACE(text);
        const ParsedSessionYaml p = parse_session_yaml(text);
        EXPECT_EQ(
            p.warning,
            (Bilingual{
                "the YAML parser reported an error: the document is not a map; the fallback read "
                "was used",
                "parser YAML zgłosił błąd: dokument nie jest mapą; użyto odczytu awaryjnego"}));
    }
}

// Malformed texts that a laxer parser accepted or looped on: each must end in
// a parser error at the right place and in the fallback reader's values.
TEST(ParseSessionYaml, MalformedTextsFallBackWithTheParserError) {
    // Each case gives the parser's reason, which the warning wraps in both languages, and the
    // track name that the fallback reader then produces.
    struct Case {
        const char* text;
        const char* reason;
        std::optional<std::string> track_name;
    } cases[] = {
        // A "," where a document's node should start (once read as endless
        // empty documents).
        {",",
         "did not find expected node content while parsing a block node at byte 0 line 1 "
         "column 1",
         std::nullopt},
        {"# damaged\n, WeekendInfo:\n",
         "did not find expected node content while parsing a block node at byte 10 line 2 "
         "column 1",
         std::nullopt},
        {"WeekendInfo:\n TrackName: spa\n...\n,\n",
         "did not find expected <document start> at byte 33 line 4 column 1", "spa"},
        // An unterminated quoted scalar (once accepted).
        {"WeekendInfo:\n TrackName: 'spa\n",
         "found unexpected end of stream while scanning a quoted scalar at byte 30 line 3 "
         "column 1",
         "spa"},
        {"WeekendInfo:\n TrackName: \"spa\n TrackID: 5\n",
         "found unexpected end of stream while scanning a quoted scalar at byte 42 line 4 "
         "column 1",
         "spa"},
        // An alias without its anchor.
        {"WeekendInfo:\n TrackName: *spa\n", "found undefined alias at byte 25 line 2 column 13",
         "*spa"},
        // An error in a later document fails the whole text.
        {"WeekendInfo:\n TrackName: spa\n---\nx: 'y\n",
         "found unexpected end of stream while scanning a quoted scalar at byte 39 line 5 "
         "column 1",
         "spa"},
        // Positions count characters, the byte offset bytes.
        {"WeekendInfo:\n TrackName: \u00E9t\u00E9: b\n",
         "mapping values are not allowed in this context at byte 30 line 2 column 16",
         "\u00E9t\u00E9: b"},
        // A control character (the reader's error, found by byte offset).
        {"WeekendInfo:\n TrackName: \u00E9\x01\n",
         "control characters are not allowed at byte 27 line 2 column 14", "\u00E9\x01"},
        // Characters the parser reads through an escape (a C1 character, one
        // that takes two in the escape) do not move the positions.
        {"WeekendInfo:\n TrackName: \u0092\U0010F780: b\n",
         "mapping values are not allowed in this context at byte 31 line 2 column 15",
         "\u0092\U0010F780: b"},
        {"WeekendInfo:\n TrackName: \u0092\U0010F780\x01\n",
         "control characters are not allowed at byte 31 line 2 column 15", "\u0092\U0010F780\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedSessionYaml p = parse_session_yaml(c.text);
        ASSERT_TRUE(p.warning);
        EXPECT_EQ(p.warning->en, std::string("the YAML parser reported an error: ") + c.reason +
                                     "; the fallback read was used");
        EXPECT_EQ(p.warning->pl, std::string("parser YAML zgłosił błąd: ") + c.reason +
                                     "; użyto odczytu awaryjnego");
        // p.yaml must equal exactly what read_yaml_fallback gives for the same text, not just
        // match on the track name.
        EXPECT_EQ(p.yaml, read_yaml_fallback(c.text));
        EXPECT_EQ(p.yaml.track_name, c.track_name);
    }
    // Documents that do move on still load; the first one, empty, counts.
    auto doc = load_yaml_document("---\n---\na: 1\n...\n");
    ASSERT_TRUE(doc.ok()) << doc.error().description;
    // doc.ok() says the load succeeded; *doc being true says there is a document.
    ASSERT_TRUE(*doc);
    EXPECT_EQ((*doc)->root().kind(), YamlKind::Absent);
}

// C1 characters (U+0085 included), which the parser refuses, reach it
// through an escape to private-use characters; texts that already hold
// those private-use characters read back unchanged.
TEST(ParseSessionYaml, C1AndPrivateUseCharactersReadBackUnchanged) {
    // Raw C1 characters are mixed with the private-use characters that sit next to them, so each
    // value must survive the round trip whether it is written plain, single-quoted or
    // double-quoted.
    const char* const values[] = {
        "O\u0092Brien \u0080\u0085\u009F",
        "\uF780\uF79F\uF7A0\uF7A1\uF77F",
        "\U0010F780\U0010F7A0\U0010F7A1",
        "\uF7A0\uF780\u0080\U0010F7A0\uF7A0",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        for (const std::string& written : {std::string(value), "'" + std::string(value) + "'",
                                           "\"" + std::string(value) + "\""}) {
            const ParsedSessionYaml p =
                parse_session_yaml("WeekendInfo:\n TrackName: " + written + "\n");
            // Google Test evaluates the streamed message only when the check fails, and then
            // warning is set, so dereferencing it is sound.
            EXPECT_FALSE(p.warning) << p.warning->en;
            EXPECT_EQ(p.yaml.track_name, value);
        }
    }
}

// The deepest nesting the limits let through: a mapping at every indent up
// to 64, then 8 stacked markers, then 32 flow brackets.
TEST(ParseSessionYaml, DeepestNestingWithinTheLimitsLoads) {
    std::string text;
    // Nests a mapping 65 deep, with indents from 0 to 64, exactly at the indent limit.
    for (int i = 0; i <= 64; ++i) text += std::string(i, ' ') + "k:\n";
    // Exactly 8 markers and 32 brackets keep the line at both limits, so check_yaml_limits must
    // pass and the parser must not fail.
    text += std::string(64, ' ') + repeat("- ", 8) + std::string(32, '[') + "x" +
            std::string(32, ']') + "\n";
    ASSERT_FALSE(check_yaml_limits(text));
    auto doc = load_yaml_document(text);
    ASSERT_TRUE(doc.ok()) << doc.error().description;
    YamlValue v = (*doc)->root();
    // Descends the 65 nested "k" mappings.
    for (int i = 0; i <= 64; ++i) v = v.get("k");
    // 8 block sequences plus 32 flow sequences make 40 levels; each step takes the first item.
    for (int i = 0; i < 8 + 32; ++i) {
        ASSERT_EQ(v.kind(), YamlKind::Sequence) << i;
        YamlItems items = v.items();
        v = *items.next();
    }
    EXPECT_EQ(v.text(), "x");
}

TEST(ParseSessionYaml, OnlyTheFirstDocumentCounts) {
    // The second document is ignored, so its TrackID never reaches the result.
    const ParsedSessionYaml p = parse_session_yaml(
        "---\nWeekendInfo:\n TrackName: first\n...\n---\nWeekendInfo:\n TrackName: second\n "
        "TrackID: 3\n");
    EXPECT_FALSE(p.warning);
    EXPECT_EQ(p.yaml.track_name, "first");
    EXPECT_FALSE(p.yaml.track_id);
}

TEST(ParseSessionYaml, LimitSkipsParser) {
    // Without the check this text would parse; the anchor sends it to the
    // fallback reader, which reads "&x spa" as a plain value.
    const ParsedSessionYaml p = parse_session_yaml("WeekendInfo:\n TrackName: &x spa\n");
    EXPECT_EQ(
        p.warning,
        (Bilingual{
            "the YAML parser was skipped (a YAML anchor (&) in line 2); the fallback read was used",
            "pominięto parser YAML (kotwica YAML (&) w linii 2); użyto odczytu awaryjnego"}));
    EXPECT_EQ(p.yaml.track_name, "&x spa");

    // The header is 13 + 16 = 29 bytes, and 29 + 16777217 gives the 16777246 reported.
    const std::string big = "WeekendInfo:\n TrackName: big\n" + std::string(16777217, '#');
    const ParsedSessionYaml q = parse_session_yaml(big);
    ASSERT_TRUE(q.warning);
    EXPECT_EQ(q.warning->en,
              "the YAML parser was skipped (the YAML has 16777246 B, the limit is 16777216 B); "
              "the fallback read was used");
    // Even a text over the size limit is still read by the fallback.
    EXPECT_EQ(q.yaml.track_name, "big");
}

TEST(ParseSessionYaml, CarriageReturnsAreLineBreaks) {
    // A bare \r separates TrackName and TrackID just as \r\n does, so both keys are read by the
    // parser without a warning.
    const ParsedSessionYaml p =
        parse_session_yaml("WeekendInfo:\r\n TrackName: a\r TrackID: 4\r\n");
    EXPECT_FALSE(p.warning);
    EXPECT_EQ(p.yaml.track_name, "a");
    EXPECT_EQ(p.yaml.track_id, 4);
}

// --- parity of the two readers --------------------------------------------------

SessionYaml expected_yaml(const CanonicalSession& s) {
    // Builds what both readers should yield from a CanonicalSession: the length is converted from
    // km to metres (×1000), and the driver fields come from the first driver whose car_idx equals
    // driver_car_idx.
    SessionYaml y;
    y.track_id = s.track_id;
    y.track_name = s.track_name;
    y.track_display_name = s.track_display_name;
    y.track_config_name = s.track_config_name;
    y.track_length_m = s.track_length_km * 1000.0;
    y.track_latitude = s.track_latitude_deg;
    y.track_longitude = s.track_longitude_deg;
    y.track_num_turns = s.track_num_turns;
    y.session_id = s.session_id;
    y.sub_session_id = s.sub_session_id;
    y.event_type = s.event_type;
    y.category = s.category;
    y.current_session_num = s.current_session_num;
    for (const CanonicalSessionEntry& e : s.sessions)
        y.sessions.push_back({e.num, e.session_type, e.name});
    y.driver_car_idx = s.driver_car_idx;
    y.driver_car_red_line = s.driver_car_red_line;
    y.driver_car_gear_num_forward = s.driver_car_gear_num_forward;
    y.driver_setup_name = s.driver_setup_name;
    for (const CanonicalDriver& d : s.drivers) {
        // The break on the first match means later drivers with the same car_idx, like "Duplicate"
        // below, are ignored.
        if (d.car_idx != s.driver_car_idx) continue;
        y.user_name = d.user_name;
        y.car_screen_name = d.car_screen_name;
        y.car_path = d.car_path;
        y.car_id = d.car_id;
        break;
    }
    y.sector_starts_pct = s.sector_starts_pct;
    return y;
}

TEST(SessionReaders, ParserAndFallbackAgreeOnSimulatorLayout) {
    CanonicalSession race;
    race.track_id = 166;
    race.track_name = "spa 2022 gp";
    race.track_display_name = "Circuit de Spa-Francorchamps";
    race.track_config_name = "Grand Prix";
    race.track_length_km = 6.93;
    race.track_latitude_deg = 50.437225;
    race.track_longitude_deg = 5.971417;
    race.track_num_turns = 19;
    race.session_id = 123456789;
    race.sub_session_id = 55512345;
    race.event_type = "Race";
    race.current_session_num = 2;
    race.sessions = {
        {0, "Practice", "PRACTICE"}, {1, "Lone Qualify", "QUALIFY"}, {2, "Race", "RACE"}};
    race.driver_car_idx = 7;
    race.driver_car_red_line = 8250.5;
    race.driver_car_gear_num_forward = 7;
    race.driver_setup_name = "race.sto";
    // Two drivers share car_idx 7 to check first-match order, and the non-ASCII name checks UTF-8
    // passing through both readers.
    race.drivers = {CanonicalDriver{3, "Someone Else", 10, "Porsche 911 GT3 R", "porsche911rgt3"},
                    CanonicalDriver{7, "Zażółć Gęślą", 169, "BMW M4 GT3", "bmwm4gt3"},
                    CanonicalDriver{7, "Duplicate", 1, "dup", "dup"}};
    race.sector_starts_pct = {0, 0.25, 0.5, 0.999999};

    // The default session checks the empty case and race checks a fully filled one.
    for (const CanonicalSession& s : {CanonicalSession{}, race}) {
        const std::string text = canonical_session_yaml(s);
        const ParsedSessionYaml parsed = parse_session_yaml(text);
        EXPECT_FALSE(parsed.warning) << parsed.warning->en;
        EXPECT_EQ(parsed.yaml, expected_yaml(s));

        // One anchor line forces the fallback reader over the same text.
        const ParsedSessionYaml fallback = parse_session_yaml("# &forced\n" + text);
        ASSERT_TRUE(fallback.warning);
        EXPECT_EQ(fallback.warning->en,
                  "the YAML parser was skipped (a YAML anchor (&) in line 1); the fallback read "
                  "was used");
        EXPECT_EQ(fallback.yaml, parsed.yaml);
    }
}

TEST(SessionReaders, NameThatBreaksTheParserStillReads) {
    CanonicalSession s;
    // The name starts with a list marker, holds a colon and a "#", which breaks the parser; the
    // fallback must still give every field.
    s.drivers[0].user_name = "- Jan: the #1";
    const ParsedSessionYaml p = parse_session_yaml(canonical_session_yaml(s));
    ASSERT_TRUE(p.warning);
    EXPECT_THAT(p.warning->en, StartsWith("the YAML parser reported an error: "));
    SessionYaml expected = expected_yaml(s);
    EXPECT_EQ(p.yaml, expected);
}

// --- parser path ---------------------------------------------------------------

SessionYaml parsed_ok(const std::string& text) {
    // On an error the failure is recorded and an empty SessionYaml is returned, so the calling
    // test can go on comparing.
    Result<SessionYaml, Bilingual> r = parse_yaml_document(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().en);
    return r.ok() ? std::move(r).value() : SessionYaml{};
}

TEST(ParseYamlDocument, WeekendValueReadings) {
    struct Case {
        const char* line;
        SessionYaml expected;
    };
    // Builds a SessionYaml with only the fields set by the lambda; a case with {} means that
    // nothing should be read.
    auto with = [](auto set) {
        SessionYaml y;
        set(y);
        return y;
    };
    // Numbers accept a unit or a quoted text. Names take the canonical scalar text: "True" becomes
    // "true", 0x1F becomes "31" and 1.50 stays "1.50". Null and mappings are absent, and "-0o17"
    // is read as the string "-0o17", whose number part is 0.
    const Case cases[] = {
        {"TrackLength: 3.70 km", with([](SessionYaml& y) { y.track_length_m = 3700.0; })},
        {"TrackLength: 5", with([](SessionYaml& y) { y.track_length_m = 5.0; })},
        {"TrackLength: long", {}},
        {"TrackLatitude: 34.843571 m", with([](SessionYaml& y) { y.track_latitude = 34.843571; })},
        {"TrackLatitude: 34", with([](SessionYaml& y) { y.track_latitude = 34.0; })},
        {"TrackLatitude: true", {}},
        {"TrackID: 166.0", with([](SessionYaml& y) { y.track_id = 166; })},
        {"TrackID: '166'", with([](SessionYaml& y) { y.track_id = 166; })},
        {"TrackID: word", {}},
        {"TrackID: [1]", {}},
        {"TrackConfigName: 0", with([](SessionYaml& y) { y.track_config_name = "0"; })},
        {"TrackConfigName: True", with([](SessionYaml& y) { y.track_config_name = "true"; })},
        {"TrackConfigName: 'True'", with([](SessionYaml& y) { y.track_config_name = "True"; })},
        {"TrackConfigName: 0x1F", with([](SessionYaml& y) { y.track_config_name = "31"; })},
        {"TrackConfigName: 1.50", with([](SessionYaml& y) { y.track_config_name = "1.50"; })},
        {"TrackConfigName: ~", {}},
        {"TrackConfigName: null", {}},
        {"TrackConfigName: \"null\"", with([](SessionYaml& y) { y.track_config_name = "null"; })},
        {"TrackConfigName: {a: 1}", {}},
        {"TrackNumTurns: 0", with([](SessionYaml& y) { y.track_num_turns = 0; })},
        {"SessionID: 99999999999999999999",
         with([](SessionYaml& y) { y.session_id = std::numeric_limits<std::int64_t>::max(); })},
        {"SessionID: -0o17",
         with([](SessionYaml& y) { y.session_id = 0; })},  // a string: "-0" and a unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each line becomes a one-space-indented key under WeekendInfo.
        EXPECT_EQ(parsed_ok(std::string("WeekendInfo:\n ") + c.line + "\n"), c.expected);
    }
}

TEST(ParseYamlDocument, MissingOrWrongKindSectionsAreAbsent) {
    // A section that is missing or not a mapping, and a list that is a mapping or holds scalars,
    // all leave the matching fields absent without an error.
    for (const char* text : {"Other: 1\n", "WeekendInfo: 5\nSessionInfo: [1, 2]\nDriverInfo: x\n",
                             "WeekendInfo:\n- TrackName: a\nSplitTimeInfo:\n Sectors: 5\n",
                             "SessionInfo:\n Sessions: {SessionNum: 1}\nDriverInfo:\n "
                             "DriverCarIdx: 1\n Drivers: [5, x]\n"}) {
        SCOPED_TRACE(text);
        SessionYaml y = parsed_ok(text);
        // DriverCarIdx is read even when Drivers is malformed, so it is cleared before comparing
        // with an empty result.
        y.driver_car_idx.reset();
        EXPECT_EQ(y, SessionYaml{});
    }
}

TEST(ParseYamlDocument, SessionsSkipItemsWithoutI32Number) {
    // A SessionNum must fit in int32. 3000000000, a missing number and a bare scalar item are
    // skipped, while '1' and -2147483648 are kept. A missing type becomes "" and the number 42
    // becomes the name "42".
    const SessionYaml y = parsed_ok(
        "SessionInfo:\n"
        " CurrentSessionNum: 1\n"
        " Sessions:\n"
        " - SessionNum: 3000000000\n"
        "   SessionType: Too big\n"
        " - SessionType: No number\n"
        " - 7\n"
        " - SessionNum: '1'\n"
        "   SessionName: QUALIFY\n"
        " - SessionNum: -2147483648\n"
        "   SessionType: Race\n"
        "   SessionName: 42\n");
    EXPECT_EQ(y.current_session_num, 1);
    EXPECT_EQ(y.sessions,
              (std::vector<SessionEntry>{{1, "", "QUALIFY"}, {-2147483648, "Race", "42"}}));
}

TEST(ParseYamlDocument, DriverFirstMatchingCarIdx) {
    // The quoted '5' is the first item whose CarIdx matches, so its fields win over "Second", and
    // CarID 12.0 is truncated to 12.
    const std::string drivers =
        " Drivers:\n"
        " - CarIdx: x\n"
        "   UserName: Not a number\n"
        " - UserName: No index\n"
        " - CarIdx: '5'\n"
        "   UserName: Quoted\n"
        "   CarScreenName: Car A\n"
        "   CarPath: a\n"
        "   CarID: 12.0\n"
        " - CarIdx: 5\n"
        "   UserName: Second\n";
    SessionYaml y = parsed_ok("DriverInfo:\n DriverCarIdx: 5\n" + drivers);
    EXPECT_EQ(y.user_name, "Quoted");
    EXPECT_EQ(y.car_screen_name, "Car A");
    EXPECT_EQ(y.car_path, "a");
    EXPECT_EQ(y.car_id, 12);

    // Without DriverCarIdx, or when no driver matches it, the driver fields stay absent.
    y = parsed_ok("DriverInfo:\n" + drivers);
    EXPECT_FALSE(y.user_name);
    y = parsed_ok("DriverInfo:\n DriverCarIdx: 6\n" + drivers);
    EXPECT_FALSE(y.user_name);
}

TEST(ParseYamlDocument, SectorsKeepNumbersInOrder) {
    // Items with no number, a list or no SectorStartPct are dropped, the rest keep their order, a
    // unit is dropped and a quoted number is accepted.
    const SessionYaml y = parsed_ok(
        "SplitTimeInfo:\n"
        " Sectors:\n"
        " - SectorStartPct: 0\n"
        " - SectorStartPct: none\n"
        " - SectorNum: 2\n"
        " - SectorStartPct: 0.5 pct\n"
        " - SectorStartPct: [0.6]\n"
        " - SectorStartPct: '0.75'\n");
    EXPECT_EQ(y.sector_starts_pct, (std::vector<double>{0.0, 0.5, 0.75}));
}

TEST(ParseYamlDocument, DuplicateKeysParserKeepsFirstFallbackKeepsLast) {
    // The parser keeps the first duplicate key and the fallback keeps the last, so the two readers
    // agree only on texts without duplicates.
    const std::string text = "WeekendInfo:\n TrackName: first\n TrackName: last\n";
    EXPECT_EQ(parsed_ok(text).track_name, "first");
    EXPECT_EQ(read_yaml_fallback(text).track_name, "last");
}

TEST(YamlValueReaders, ScalarKindsAndTexts) {
    struct Case {
        const char* value;
        YamlKind kind;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
    };
    // Integers are given canonical text (+5 becomes "5", 0o17 becomes "15"), reals keep their
    // written text and booleans are lower-cased. "yes" stays a string. yaml_integer truncates
    // reals, saturates large ones, reads a leading number from strings, and gives nothing for
    // .inf, booleans and non-numeric text.
    const Case cases[] = {
        {"5", YamlKind::Integer, "5", 5},
        {"+5", YamlKind::Integer, "5", 5},
        {"-12", YamlKind::Integer, "-12", -12},
        {"0o17", YamlKind::Integer, "15", 15},
        {"0x1F", YamlKind::Integer, "31", 31},
        {"1.50", YamlKind::Real, "1.50", 1},
        {"1e3", YamlKind::Real, "1e3", 1000},
        {".5", YamlKind::Real, ".5", 0},
        {"99999999999999999999", YamlKind::Real, "99999999999999999999",
         std::numeric_limits<std::int64_t>::max()},
        {".inf", YamlKind::Real, ".inf", std::nullopt},
        {"True", YamlKind::Boolean, "true", std::nullopt},
        {"FALSE", YamlKind::Boolean, "false", std::nullopt},
        {"yes", YamlKind::String, "yes", std::nullopt},
        {"'5'", YamlKind::String, "5", 5},
        {"\"true\"", YamlKind::String, "true", std::nullopt},
        {"!!str 7", YamlKind::String, "7", 7},
        {"7 laps", YamlKind::String, "7 laps", 7},
        {"|\n  block\n", YamlKind::String, "block\n", std::nullopt},
        {"~", YamlKind::Absent, std::nullopt, std::nullopt},
        {"", YamlKind::Absent, std::nullopt, std::nullopt},
        {"[1]", YamlKind::Sequence, std::nullopt, std::nullopt},
        {"{a: 1}", YamlKind::Mapping, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto doc = load_yaml_document(std::string("v: ") + c.value);
        ASSERT_TRUE(doc.ok() && *doc);
        const YamlValue v = (*doc)->root().get("v");
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(yaml_scalar_text(v), c.text);
        EXPECT_EQ(yaml_integer(v), c.integer);
    }
    // Values built in code, not parsed, go through the same text and integer readers.
    EXPECT_EQ(yaml_scalar_text(YamlValue::integer(-5)), "-5");
    EXPECT_EQ(yaml_scalar_text(YamlValue::boolean(false)), "false");
    EXPECT_EQ(yaml_integer(YamlValue::real("12.9")), 12);
}

// Short texts are kept inside the tree's words, longer ones with a length
// prefix of one or more bytes: every length must read back exactly, as a key
// and as a value, plain and quoted.
TEST(YamlValueReaders, ScalarTextsOfEveryLengthReadBack) {
    // The lengths sit on both sides of 128 and 16384, where the stored length prefix grows, plus
    // very short and very long texts.
    for (std::size_t length : {1u, 2u, 3u, 4u, 127u, 128u, 16383u, 16384u, 100000u}) {
        SCOPED_TRACE(length);
        std::string word(length, 'w');
        // The first letter varies with the length, so length 1 gives "b" and length 128 gives "y";
        // this keeps a stale text of another length from matching.
        word[0] = 'a' + static_cast<char>(length % 26);
        // An implicit key may hold at most 1024 characters.
        const std::string key = length <= 1000 ? word : "long";
        const std::string text =
            "x: 1\n" + key + ": " + word + "\n'" + key + "q': '" + word + "q'\n" + "ab: \"\\0\"\n";
        auto doc = load_yaml_document(text);
        ASSERT_TRUE(doc.ok()) << doc.error().description;
        ASSERT_TRUE(*doc);
        const YamlValue root = (*doc)->root();
        EXPECT_EQ(root.get("x").integer_value(), 1);
        EXPECT_EQ(root.get(key).kind(), YamlKind::String);
        EXPECT_EQ(root.get(key).text(), word);
        EXPECT_EQ(root.get(key + "q").kind(), YamlKind::String);
        EXPECT_EQ(root.get(key + "q").text(), word + "q");
        EXPECT_EQ(root.get("ab").text(), std::string(1, '\0'));
    }
}

TEST(YamlValueReaders, LookupsChainThroughAnything) {
    auto doc = load_yaml_document("a: 1\nb: [x]\n");
    ASSERT_TRUE(doc.ok() && *doc);
    const YamlValue root = (*doc)->root();
    // Looking up a key on a scalar, a sequence or an absent value gives Absent instead of failing,
    // so lookups can be chained without checks.
    EXPECT_EQ(root.get("a").get("c").get("d").kind(), YamlKind::Absent);  // subscript of a scalar
    EXPECT_EQ(root.get("b").get("0").kind(), YamlKind::Absent);           // of a sequence
    EXPECT_EQ(root.get("missing").get("x").kind(), YamlKind::Absent);
    // items() on a scalar gives an empty iteration.
    YamlItems none = root.get("a").items();
    EXPECT_FALSE(none.next());

    // An alias counts as absent; the anchored value itself stays.
    auto anchored = load_yaml_document("a: &x 1\nb: *x\n");
    ASSERT_TRUE(anchored.ok() && *anchored);
    const YamlValue with_alias = (*anchored)->root();
    EXPECT_EQ(with_alias.get("a").kind(), YamlKind::Integer);
    EXPECT_EQ(with_alias.get("b").kind(), YamlKind::Absent);
}

}  // namespace
}  // namespace qel
