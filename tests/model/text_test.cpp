#include "model/text.h"

#include <gtest/gtest.h>

#include "model/bilingual.h"

namespace qel {
namespace {

TEST(Text, Latin1ToUtf8) {
    EXPECT_EQ(latin1_to_utf8("abc"), "abc");
    EXPECT_EQ(latin1_to_utf8("\xE9\xFF"), "é\u00FF");
}

TEST(Text, TrimWhiteSpace) {
    EXPECT_EQ(trim_white_space(" \t pl \n"), "pl");
    EXPECT_EQ(trim_white_space("\u00A0\u3000x y\u2029"), "x y");
    EXPECT_EQ(trim_white_space("\u200B"), "\u200B");  // zero width space is no White_Space
    EXPECT_EQ(trim_white_space("  "), "");
    EXPECT_EQ(trim_white_space_end("a \u0085"), "a");
}

TEST(Text, Utf8ChecksAndCounts) {
    EXPECT_TRUE(is_valid_utf8("zażółć"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_EQ(code_point_count("zażółć"), 6u);
    EXPECT_EQ(utf8_lossy("a\xFF"), "a\uFFFD");
}

TEST(Bilingual, Join) {
    std::vector<Bilingual> texts{{"a", "ą"}, {"b", "ę"}};
    EXPECT_EQ(join_bilingual_in({}, "; ", Language::Pl), "");
    EXPECT_EQ(join_bilingual_in({texts[0]}, "; ", Language::En), "a");
    EXPECT_EQ(join_bilingual(texts, "; "), (Bilingual{"a; b", "ą; ę"}));
    EXPECT_EQ(bilingual_debug({"a\"b", "c"}), "Bilingual { en: \"a\\\"b\", pl: \"c\" }");
}

}  // namespace
}  // namespace qel
