#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel {
namespace {

// A text through path_from_utf8 and back by each of the three conversions.
struct PathTextCase {
    const char* name;
    std::string text;
    std::string lossy;
    std::optional<std::string> strict;
};

TEST(PathText, TextSurvivesThePathOrBecomesReplacement) {
    const std::string replacement = "\xEF\xBF\xBD";
    std::vector<PathTextCase> cases = {
        {"ascii", "tele/run.ibt", "tele/run.ibt", "tele/run.ibt"},
        {"polish", "Łódź/okrążenie.ibt", "Łódź/okrążenie.ibt", "Łódź/okrążenie.ibt"},
        {"astral", "a/\xF0\x9F\x8F\x81.ibt", "a/\xF0\x9F\x8F\x81.ibt", "a/\xF0\x9F\x8F\x81.ibt"},
    };
#ifndef _WIN32
    // Only a POSIX path can hold bytes that are not UTF-8; each is one U+FFFD.
    cases.push_back({"invalid byte", "a/b\xFF.ibt", "a/b" + replacement + ".ibt", std::nullopt});
    cases.push_back({"cut sequence", "a/\xC5", "a/" + replacement, std::nullopt});
    cases.push_back(
        {"surrogate bytes", "\xED\xA0\x80", replacement + replacement + replacement, std::nullopt});
#endif
    for (const PathTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = path_from_utf8(c.text);
        EXPECT_EQ(path_to_utf8(path), c.lossy);
        EXPECT_EQ(path_utf8(path), c.strict);
        EXPECT_EQ(path_exact_text(path), c.text);
        EXPECT_EQ(path_from_utf8(path_exact_text(path)), path);
    }
}

TEST(PathText, NonAsciiNamesSplitIntoTheirComponents) {
    const std::filesystem::path path = path_from_utf8("Łódź/okrążenie.ibt");
    EXPECT_EQ(path_to_utf8(path.parent_path()), "Łódź");
    EXPECT_EQ(path_to_utf8(path.filename()), "okrążenie.ibt");
    EXPECT_EQ(path_to_utf8(path.stem()), "okrążenie");
    EXPECT_EQ(path_to_utf8(path_from_utf8("Łódź") / path_from_utf8("okrążenie.ibt")),
              path_to_utf8(path));
}

// The Windows form's conversions, which run on every platform.
TEST(PathText, Utf16FromUtf8ReplacesInvalidBytesAndKeepsSurrogates) {
    const char16_t r = 0xFFFD;
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ascii", "run.ibt", u"run.ibt"},
        {"polish", "Łódź", u"Łódź"},
        {"astral", "\xF0\x9F\x8F\x81", std::u16string{0xD83C, 0xDFC1}},
        {"invalid byte", "a\xFF", std::u16string{u'a', r}},
        {"overlong", "\xC0\x80", std::u16string{r, r}},
        {"cut sequence", "\xC5", std::u16string{r}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::u16string{r, r, r, r}},
        {"generalized surrogate", "a\xED\xA0\x80", std::u16string{u'a', 0xD800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
    }
}

TEST(PathText, LoneSurrogatesAreReplacedKeptOrRefused) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string replaced;
        std::string kept;
        bool refused;
    } cases[] = {
        {"polish", u"Łódź", "Łódź", "Łódź", false},
        {"pair", std::u16string{0xD83C, 0xDFC1}, "\xF0\x9F\x8F\x81", "\xF0\x9F\x8F\x81", false},
        {"lone high", std::u16string{u'a', 0xD800, u'b'}, "a" + replacement + "b",
         "a\xED\xA0\x80"
         "b",
         true},
        {"lone low", std::u16string{0xDC00}, replacement, "\xED\xB0\x80", true},
        {"high at end", std::u16string{u'a', 0xDBFF}, "a" + replacement, "a\xED\xAF\xBF", true},
        {"reversed pair", std::u16string{0xDFC1, 0xD83C}, replacement + replacement,
         "\xED\xBF\x81\xED\xA0\xBC", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_from_utf16(c.utf16, LoneSurrogate::Replace), c.replaced);
        EXPECT_EQ(utf8_from_utf16(c.utf16, LoneSurrogate::Keep), c.kept);
        EXPECT_EQ(utf8_from_utf16(c.utf16, LoneSurrogate::Refuse).has_value(), !c.refused);
        // What is kept comes back as it was.
        EXPECT_EQ(utf16_from_utf8(c.kept), c.utf16);
    }
}

}  // namespace
}  // namespace qel
