#include "platform/long_path.h"

#include <gtest/gtest.h>

#include "platform/utf16.h"

namespace qel {
namespace {

// The form as UTF-8, for readable tables and failure messages.
std::string form_of(const std::string& path, const std::string& current_folder,
                    std::size_t limit = k_max_path) {
    return utf8_from_utf16(
        long_path_form(utf16_from_utf8(path), utf16_from_utf8(current_folder), limit),
        UnpairedSurrogate::Keep);
}

TEST(LongPathForm, LongPathsBecomeNormalisedVerbatimPathsAndOthersStayAsGiven) {
    const std::string n(130, 'n');
    const std::string two = n + "\\" + n;  // 261 characters: too long on its own
    const std::string lodz =
        "\xc5\x81\xc3\xb3"
        "d\xc5\xba";
    const struct {
        std::string path;
        std::string current_folder;
        std::string expected;
    } cases[] = {
        // Drive and share paths.
        {"C:\\" + two, "D:\\w", "\\\\?\\C:\\" + two},
        {"C:\\" + lodz + "\\" + two, "", "\\\\?\\C:\\" + lodz + "\\" + two},
        {"\\\\server\\share\\" + two, "C:\\w", "\\\\?\\UNC\\server\\share\\" + two},
        {"//server/share/" + n + "/" + n, "C:\\w", "\\\\?\\UNC\\server\\share\\" + two},
        // Relative paths made absolute, also when only the absolute form is long.
        {"sub\\" + two, "C:\\work", "\\\\?\\C:\\work\\sub\\" + two},
        {"a.ibt", "C:\\" + two, "\\\\?\\C:\\" + two + "\\a.ibt"},
        {"..\\" + two, "\\\\srv\\sh\\x", "\\\\?\\UNC\\srv\\sh\\" + two},
        {"\\" + two, "D:\\x\\y", "\\\\?\\D:\\" + two},
        {"\\" + two, "\\\\srv\\sh\\x", "\\\\?\\UNC\\srv\\sh\\" + two},
        {"c:" + two, "C:\\w", "\\\\?\\C:\\w\\" + two},
        // The current folder in its own verbatim form.
        {two, "\\\\?\\C:\\w", "\\\\?\\C:\\w\\" + two},
        {two, "\\\\?\\UNC\\srv\\sh\\w", "\\\\?\\UNC\\srv\\sh\\w\\" + two},
        // ".", "..", "/" and doubled and trailing separators resolved by text.
        {"C:\\a\\..\\.\\b\\\\" + two + "\\", "", "\\\\?\\C:\\b\\" + two},
        {"C:\\..\\..\\" + two, "", "\\\\?\\C:\\" + two},
        {"C:/x//" + n + "/./" + n, "", "\\\\?\\C:\\x\\" + two},
        {"\\\\server\\share\\..\\" + two, "", "\\\\?\\UNC\\server\\share\\" + two},
        // Device and verbatim paths are the system's as they are.
        {"\\\\?\\C:\\" + two, "", "\\\\?\\C:\\" + two},
        {"\\\\?\\C:\\a\\..\\" + two, "", "\\\\?\\C:\\a\\..\\" + two},
        {"\\\\.\\pipe\\" + two, "", "\\\\.\\pipe\\" + two},
        // Short paths stay as given, unnormalised.
        {"C:/a/../b//c", "", "C:/a/../b//c"},
        {"rel\\..\\x", "C:\\w", "rel\\..\\x"},
        {"\\\\server\\share\\a\\", "", "\\\\server\\share\\a\\"},
        // What cannot be made absolute here stays as given, and so does no path.
        {"", "C:\\" + two, ""},
        {two, "", two},
        {two, "relative\\folder", two},
        {"d:" + two, "C:\\w", "d:" + two},
        {"\\\\server\\\\" + two, "C:\\w", "\\\\server\\\\" + two},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_of(c.path, c.current_folder), c.expected)
            << c.path << " in " << c.current_folder;
    }
}

TEST(LongPathForm, ThresholdLeavesRoomForTheTerminatingNull) {
    const struct {
        std::size_t limit;
        std::size_t length;
        bool verbatim;
    } cases[] = {
        {k_max_path, 259, false},
        {k_max_path, 260, true},
        {k_max_new_folder_path, 247, false},
        {k_max_new_folder_path, 248, true},
    };
    for (const auto& c : cases) {
        const std::string path = "C:\\" + std::string(c.length - 3, 'x');
        // Relative to the current folder: the absolute form is what counts.
        const std::string relative(c.length - 8, 'x');
        const std::string expected = c.verbatim ? "\\\\?\\" + path : path;
        EXPECT_EQ(form_of(path, "", c.limit), expected) << c.limit << " " << c.length;
        EXPECT_EQ(form_of(relative, "C:\\abcd", c.limit),
                  c.verbatim ? "\\\\?\\C:\\abcd\\" + relative : relative)
            << c.limit << " " << c.length;
    }
}

}  // namespace
}  // namespace qel
