#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(Utf16ToUtf8, UnpairedSurrogateReplacedOrKeptAndPairsJoined) {
    const struct {
        std::u16string utf16;
        std::string replaced;
        std::string kept;
        bool strict;  // has an exact UTF-8 text
    } cases[] = {
        {u"", "", "", true},
        {u"abc", "abc", "abc", true},
        {u"\u0141\u00f3d\u017a",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba",
         true},
        {u"\U0001F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},
        {std::u16string{u'a', char16_t(0xD800), u'b'},
         "a\xef\xbf\xbd"
         "b",
         "a\xed\xa0\x80"
         "b",
         false},
        {std::u16string{char16_t(0xDC00)}, "\xef\xbf\xbd", "\xed\xb0\x80", false},
        // A low surrogate before a high one pairs with nothing.
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xef\xbf\xbd\xef\xbf\xbd",
         "\xed\xb0\x80\xed\xa0\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_from_utf16(c.utf16, UnpairedSurrogate::Replace), c.replaced) << c.kept;
        EXPECT_EQ(utf8_from_utf16(c.utf16, UnpairedSurrogate::Keep), c.kept) << c.kept;
        EXPECT_EQ(utf8_from_utf16_strict(c.utf16).has_value(), c.strict) << c.kept;
        // The kept form comes back as the same UTF-16.
        EXPECT_EQ(utf16_from_utf8(c.kept), c.utf16) << c.kept;
    }
}

TEST(Utf8ToUtf16, InvalidSequencesBecomeReplacementCharacters) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\xff", u"\uFFFD"},
        {"a\xc5", u"a\uFFFD"},                              // cut at the end
        {"\xe2\x82x", u"\uFFFDx"},                          // one replacement for the valid start
        {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // an overlong form
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xe2\x82\xac", u"\u20AC"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
}

TEST(CompleteUtf8Prefix, HoldsBackOnlyASequenceCutShort) {
    const struct {
        std::string bytes;
        std::size_t whole;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xc5", 1},
        {"a\xc5\x81", 3},
        {"\xf0\x9f\x98", 0},
        {"x\xf0\x9f", 1},
        {"\xf0\x9f\x98\x80", 4},
        {"a\xff", 2},   // invalid, not cut: written (as U+FFFD) at once
        {"a\xe2x", 3},  // broken already, nothing to wait for
        {"a\x81", 2},   // a stray continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(complete_utf8_prefix(c.bytes), c.whole) << c.bytes;
}

}  // namespace
}  // namespace qel
