/*
 * Checks lap references of the form source:number with an optional #occurrence. parse_lap_ref
 * splits them, lap_ref_display writes them back, and lap_labels names each lap of a list.
 * resolve_lap_ref finds a reference in a list of LapRecord and returns a pointer into that list,
 * or an error with English and Polish texts that lists candidate laps.
 */
#include "model/lap_ref.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qel {
namespace {

// Sets only number, occurrence and kind; every other member keeps LapRecord's default.
LapRecord lap(std::int32_t number, std::uint32_t occurrence, LapKind kind) {
    LapRecord r;
    r.number = number;
    r.occurrence = occurrence;
    r.kind = kind;
    return r;
}

// Laps 1, 2, 2, 3 with occurrences 1, 1, 2, 1.
std::vector<LapRecord> sample_laps() {
    return {lap(1, 1, LapKind::OutLap), lap(2, 1, LapKind::Full), lap(2, 2, LapKind::Incomplete),
            lap(3, 1, LapKind::Full)};
}

// The source is everything before the last colon, kept untrimmed. The number and occurrence may
// carry ASCII or Unicode blanks, a sign and leading zeros. In "a:b:4#+7", the last colon leaves
// source "a:b", lap 4 and occurrence 7.
TEST(LapRef, Parse) {
    const struct {
        const char* input;
        const char* source;
        std::int32_t lap;
        std::optional<std::uint32_t> occurrence;
    } cases[] = {
        {"run.ibt:3", "run.ibt", 3, std::nullopt},
        {"run.ibt:3#2", "run.ibt", 3, 2},
        {"run.ibt: 3 # 2", "run.ibt", 3, 2},
        {"run.ibt:\u00A03\u3000", "run.ibt", 3, std::nullopt},  // Unicode white space
        {" run.ibt:3", " run.ibt", 3, std::nullopt},            // the source is not trimmed
        {"C:\\telemetry\\run.ibt:12", "C:\\telemetry\\run.ibt", 12, std::nullopt},
        {"a:b:4#+7", "a:b", 4, 7},
        {"run.ibt:-1", "run.ibt", -1, std::nullopt},
        {"run.ibt:+7", "run.ibt", 7, std::nullopt},
        {"run.ibt:-0", "run.ibt", 0, std::nullopt},
        {"run.ibt:-2147483648", "run.ibt", -2147483647 - 1, std::nullopt},
        {"run.ibt:2147483647#4294967295", "run.ibt", 2147483647, 4294967295u},
        {"run.ibt:007#01", "run.ibt", 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto got = parse_lap_ref(c.input);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, (LapRef{c.source, c.lap, c.occurrence}));
    }
}

// Each failure keeps the whole input. The lap must fit a signed 32-bit integer, the occurrence
// must be 1 or more and fit 32 unsigned bits, and only ASCII digits count. In "run.ibt:3:", the
// last colon leaves nothing to read.
TEST(LapRef, ParseFailures) {
    const char* inputs[] = {
        "C:\\telemetry\\run.ibt",  // only the last colon counts
        "run.ibt",
        ":3",
        "run.ibt:",
        "run.ibt:+",
        "run.ibt:-",
        "run.ibt: ",
        "run.ibt:3#",
        "run.ibt:3#0",
        "run.ibt:3#-1",
        "run.ibt:3#1#2",
        "run.ibt:2147483648",
        "run.ibt:-2147483649",
        "run.ibt:3#4294967296",
        "run.ibt:99999999999999999999999",
        "run.ibt:3a",
        "run.ibt:3 4",
        "run.ibt:\u0663",  // a non-ASCII digit
        "run.ibt:3:",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        auto got = parse_lap_ref(input);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().input, input);
    }
}

// One error yields an English and a Polish text, each quoting the input, plus a debug form.
TEST(LapRef, ParseErrorTexts) {
    LapRefParseError e{"x.ibt"};
    EXPECT_EQ(e.text_in(Language::En),
              "invalid lap reference \"x.ibt\": expected <file>:<number> or "
              "<file>:<number>#<occurrence>");
    EXPECT_EQ(e.text_in(Language::Pl),
              "nieprawidłowy zapis okrążenia „x.ibt”: oczekiwano <plik>:<numer> albo "
              "<plik>:<numer>#<wystąpienie>");
    EXPECT_EQ(e.debug(), "LapRefParseError { input: \"x.ibt\" }");
}

// Writing and then parsing gives back the same reference. This holds even for " b:c ", whose colon
// and spaces survive because parsing splits at the last colon and keeps the source as is.
TEST(LapRef, DisplayRoundTrips) {
    const LapRef refs[] = {{"a.ibt", 4, 2},
                           {"a.ibt", 4, std::nullopt},
                           {"C:\\x.ibt", -2, std::nullopt},
                           {" b:c ", 0, 4294967295u}};
    const char* texts[] = {"a.ibt:4#2", "a.ibt:4", "C:\\x.ibt:-2", " b:c :0#4294967295"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lap_ref_display(refs[i]), texts[i]);
        auto back = parse_lap_ref(lap_ref_display(refs[i]));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, refs[i]);
    }
    // An absent occurrence shows as None in debug form and as null in JSON.
    EXPECT_EQ(lap_ref_debug(refs[0]), "LapRef { source: \"a.ibt\", lap: 4, occurrence: Some(2) }");
    EXPECT_EQ(lap_ref_debug(refs[1]), "LapRef { source: \"a.ibt\", lap: 4, occurrence: None }");
    EXPECT_EQ(lap_ref_json(refs[0]).dump(), R"({"source":"a.ibt","lap":4,"occurrence":2})");
    EXPECT_EQ(lap_ref_json(refs[1]).dump(), R"({"source":"a.ibt","lap":4,"occurrence":null})");
}

// A lap gets "#occurrence" only when its number appears more than once in the list, so the two
// laps 2 give "2#1" and "2#2" while 1 and 3 stay plain.
TEST(LapRef, Labels) {
    EXPECT_EQ(lap_labels(sample_laps()), (std::vector<std::string>{"1", "2#1", "2#2", "3"}));
    EXPECT_TRUE(lap_labels({}).empty());
    // The stored occurrence is used, not the position.
    EXPECT_EQ(
        lap_labels({lap(5, 2, LapKind::Full), lap(6, 1, LapKind::Full), lap(5, 1, LapKind::Full)}),
        (std::vector<std::string>{"5#2", "6", "5#1"}));
}

TEST(LapRef, Resolve) {
    // resolve_lap_ref returns a pointer into this vector, so the vector stays alive for the whole
    // test.
    const std::vector<LapRecord> laps = sample_laps();
    // A number given without an occurrence that appears twice is ambiguous. A known number with an
    // unknown occurrence lists only that number's laps, and an unknown number lists every lap.
    const struct {
        LapRef ref;
        int index;  // the lap found, or -1
        const char* en;
        const char* pl;
    } cases[] = {
        {{"x", 3, std::nullopt}, 3, "", ""},
        {{"x", 2, 2}, 2, "", ""},
        {{"x", 1, 1}, 0, "", ""},  // occurrence 1 of a lap labelled plain 1
        {{"x", 2, std::nullopt},
         -1,
         "lap 2 in x occurs 2 times, give the occurrence: 2#1 (full), 2#2 (incomplete)",
         "okrążenie 2 w x występuje 2 razy, podaj wystąpienie: 2#1 (pełne), 2#2 (niedokończone)"},
        {{"x", 2, 3},
         -1,
         "x has no lap 2#3; available: 2#1 (full), 2#2 (incomplete)",
         "w x nie ma okrążenia 2#3; dostępne: 2#1 (pełne), 2#2 (niedokończone)"},
        {{"x", 9, std::nullopt},
         -1,
         "x has no lap 9; available: 1 (out lap), 2#1 (full), 2#2 (incomplete), 3 (full)",
         "w x nie ma okrążenia 9; dostępne: 1 (wyjazdowe), 2#1 (pełne), 2#2 (niedokończone), 3 "
         "(pełne)"},
        {{"x", 9, 1},
         -1,
         "x has no lap 9#1; available: 1 (out lap), 2#1 (full), 2#2 (incomplete), 3 (full)",
         "w x nie ma okrążenia 9#1; dostępne: 1 (wyjazdowe), 2#1 (pełne), 2#2 (niedokończone), 3 "
         "(pełne)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lap_ref_display(c.ref));
        auto got = resolve_lap_ref(c.ref, laps);
        if (c.index >= 0) {
            ASSERT_TRUE(got.ok());
            // The result is compared by address, so it must point at the list's own element.
            EXPECT_EQ(*got, &laps[c.index]);
            continue;
        }
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text_in(Language::En), c.en);
        EXPECT_EQ(got.error().text_in(Language::Pl), c.pl);
        EXPECT_EQ(got.error().texts(), (Bilingual{c.en, c.pl}));
    }
}

// With an empty list, the text names no candidates and says the file has no laps, with or without
// an occurrence.
TEST(LapRef, ResolveWithoutLaps) {
    for (std::optional<std::uint32_t> occurrence :
         {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{2}}) {
        auto got = resolve_lap_ref({"x", 9, occurrence}, {});
        ASSERT_FALSE(got.ok());
        const std::string lap = occurrence ? "9#2" : "9";
        EXPECT_EQ(got.error().text_in(Language::En),
                  "x has no lap " + lap + " (the file has no laps at all)");
        EXPECT_EQ(got.error().text_in(Language::Pl),
                  "w x nie ma okrążenia " + lap + " (plik nie ma żadnych okrążeń)");
    }
}

// Ambiguous carries each candidate's label and kind, while NotFound on an empty list has no
// available laps; formatting no candidates gives an empty text.
TEST(LapRef, ErrorVariantsAndDebug) {
    auto amb = resolve_lap_ref({"x", 2, std::nullopt}, sample_laps());
    ASSERT_FALSE(amb.ok());
    const auto* a = std::get_if<LapRefError::Ambiguous>(&amb.error().value);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->candidates,
              (std::vector<LapCandidate>{{"2#1", LapKind::Full}, {"2#2", LapKind::Incomplete}}));
    EXPECT_EQ(
        amb.error().debug(),
        "Ambiguous { lap_ref: LapRef { source: \"x\", lap: 2, occurrence: None }, candidates: "
        "[LapCandidate { label: \"2#1\", kind: Full }, LapCandidate { label: \"2#2\", kind: "
        "Incomplete }] }");
    auto nf = resolve_lap_ref({"x", 9, std::nullopt}, {});
    ASSERT_FALSE(nf.ok());
    EXPECT_EQ(
        nf.error().debug(),
        "NotFound { lap_ref: LapRef { source: \"x\", lap: 9, occurrence: None }, available: [] }");
    EXPECT_EQ(format_candidates({}, Language::En), "");
}

}  // namespace
}  // namespace qel
