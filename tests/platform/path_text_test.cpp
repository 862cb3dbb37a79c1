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
    // Compared as paths: on Windows the join writes a backslash, the text a slash.
    EXPECT_EQ(path_from_utf8("Łódź") / path_from_utf8("okrążenie.ibt"), path);
}

}  // namespace
}  // namespace qel
