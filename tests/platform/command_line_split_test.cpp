/*
 * Checks split_command_line against the Windows rules for UTF-16 command lines. The first part,
 * the program's path, ends at the next quote with backslashes taken literally, while later parts
 * treat backslashes before a quote as escapes. An even run of backslashes before a quote halves;
 * an odd run also leaves a literal quote. An empty line still gives one empty part.
 */
#include "platform/command_line_split.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(SplitCommandLine, QuotesAndBackslashesFollowTheWindowsRules) {
    const struct {
        std::u16string line;
        std::vector<std::u16string> parts;
    } cases[] = {
        {u"", {u""}},
        {u"qel", {u"qel"}},
        {u"qel  info \t a.ibt ", {u"qel", u"info", u"a.ibt"}},
        // The program's path: up to the next quote, backslashes plain.
        {uR"("C:\Program Files\qel.exe" x)", {uR"(C:\Program Files\qel.exe)", u"x"}},
        {uR"(C:\q\qel.exe\" x)", {uR"(C:\q\qel.exe\")", u"x"}},
        {uR"(p "a b" c)", {u"p", u"a b", u"c"}},
        {uR"(p "" x)", {u"p", u"", u"x"}},
        {uR"(p "")", {u"p", u""}},
        {uR"(p a"b c"d)", {u"p", u"ab cd"}},
        {uR"(p a\\b)", {u"p", uR"(a\\b)"}},
        {uR"(p a\"b)", {u"p", uR"(a"b)"}},
        {uR"(p a\\"b c")", {u"p", uR"(a\b c)"}},
        {uR"(p a\\\"b)", {u"p", uR"(a\"b)"}},
        {uR"(p "C:\tele\\" x)", {u"p", uR"(C:\tele\)", u"x"}},
        {uR"(p "C:\tele\")", {u"p", uR"(C:\tele")"}},
        // Two quotes inside a quoted part: one literal quote, still quoted.
        {uR"(p a"b"" c d)", {u"p", uR"(ab" c d)"}},
        {uR"(p """")", {u"p", uR"(")"}},
        {u"p \u0141\u00f3d\u017a/okr\u0105\u017cenie.ibt",
         {u"p", u"\u0141\u00f3d\u017a/okr\u0105\u017cenie.ibt"}},
    };
    // The failure message narrows each UTF-16 unit to a char, which is exact only for ASCII lines.
    for (const auto& c : cases) {
        EXPECT_EQ(split_command_line(c.line), c.parts) << std::string(c.line.begin(), c.line.end());
    }
}

}  // namespace
}  // namespace qel
