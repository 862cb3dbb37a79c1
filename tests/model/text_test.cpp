/*
 * Checks the text helpers and the bilingual join against literal expectations. The helpers are
 * Latin-1 conversion, trimming by the Unicode White_Space property, UTF-8 validation, code point
 * counting, lossy repair and the step decoder. Decoder cases are checked field by field, and a
 * failure prints the input in quoted debug form.
 */
#include "model/text.h"

#include <gtest/gtest.h>

#include "model/bilingual.h"

namespace qel {
namespace {

TEST(Text, Latin1ToUtf8) {
    EXPECT_EQ(latin1_to_utf8("abc"), "abc");
    // Each byte above 0x7F becomes a two-byte UTF-8 sequence, so two input bytes give four output
    // bytes.
    EXPECT_EQ(latin1_to_utf8("\xE9\xFF"), "é\u00FF");
}

TEST(Text, TrimWhiteSpace) {
    EXPECT_EQ(trim_white_space(" \t pl \n"), "pl");
    // No-break space, ideographic space and paragraph separator have White_Space, so they are
    // trimmed like ASCII spaces; the inner space stays.
    EXPECT_EQ(trim_white_space("\u00A0\u3000x y\u2029"), "x y");
    EXPECT_EQ(trim_white_space("\u200B"), "\u200B");  // zero width space is no White_Space
    EXPECT_EQ(trim_white_space("  "), "");
    EXPECT_EQ(trim_white_space_end("a \u0085"), "a");
}

TEST(Text, Utf8ChecksAndCounts) {
    EXPECT_TRUE(is_valid_utf8("zażółć"));
    // A two-byte lead with nothing after it is cut short, so the text is invalid.
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_EQ(code_point_count("zażółć"), 6u);
    // The invalid byte becomes one U+FFFD and the valid bytes pass through.
    EXPECT_EQ(utf8_lossy("a\xFF"), "a\uFFFD");
}

TEST(Text, Utf8StepWrongOnIllFormedBytes) {
    struct Case {
        std::string_view bytes;
        bool valid;
        char32_t code_point;
        std::size_t length;
    };
    // An ill-formed sequence takes its maximal subpart: one U+FFFD each.
    const Case cases[] = {
        {"A", true, 'A', 1},
        {"\xC5\xBC", true, 0x17C, 2},
        {"\xE2\x82\xAC", true, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", true, 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
        {"\x80", false, 0xFFFD, 1},
        {"\xFF", false, 0xFFFD, 1},
        {"\xC0\xAF", false, 0xFFFD, 1},          // overlong lead
        {"\xE0\x80\x80", false, 0xFFFD, 1},      // overlong
        {"\xED\xA0\x80", false, 0xFFFD, 1},      // surrogate
        {"\xF4\x90\x80\x80", false, 0xFFFD, 1},  // above U+10FFFF
        {"\xF5\x80", false, 0xFFFD, 1},
        {"\xE2\x82"
         "A",
         false, 0xFFFD, 2},
        {"\xE2\x82", false, 0xFFFD, 2},  // cut at the end
        {"\xF0\x9F\x98"
         "A",
         false, 0xFFFD, 3},
        {"\xF0\x9F\x98", false, 0xFFFD, 3},
    };
    // Only the first step at offset 0 is checked. Its length is how far a caller moves on: for E2
    // 82 then A the step takes 2 bytes and leaves A for the next step.
    for (const Case& c : cases) {
        const Utf8Step step = next_code_point(c.bytes, 0);
        EXPECT_EQ(step.valid, c.valid) << debug_quoted(c.bytes);
        EXPECT_EQ(step.code_point, c.code_point) << debug_quoted(c.bytes);
        EXPECT_EQ(step.length, c.length) << debug_quoted(c.bytes);
    }
}

TEST(Bilingual, Join) {
    std::vector<Bilingual> texts{{"a", "ą"}, {"b", "ę"}};
    // An empty list joins to an empty string whatever the language.
    EXPECT_EQ(join_bilingual_in({}, "; ", Language::Pl), "");
    EXPECT_EQ(join_bilingual_in({texts[0]}, "; ", Language::En), "a");
    // Each language side is joined on its own with the same separator.
    EXPECT_EQ(join_bilingual(texts, "; "), (Bilingual{"a; b", "ą; ę"}));
    // The debug form escapes a quote inside a side and prints en before pl.
    EXPECT_EQ(bilingual_debug({"a\"b", "c"}), "Bilingual { en: \"a\\\"b\", pl: \"c\" }");
}

}  // namespace
}  // namespace qel
