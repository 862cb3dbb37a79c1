#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/utf16.h"

namespace qel {
namespace {

// In place of a full path that must not be asked for.
const std::optional<std::string> k_not_asked = "(not to be asked)";

// The form as UTF-8, for readable tables and failure messages, when the
// system's full path of `path` is `full` (none: the system has none).
// `asked` tells whether the full path was asked for.
std::string form_of(const std::string& path, const std::optional<std::string>& full,
                    std::size_t limit, bool& asked) {
    asked = false;
    const FullPathOf full_path_of = [&](std::u16string_view) -> std::optional<std::u16string> {
        asked = true;
        if (!full) return std::nullopt;
        return utf16_from_utf8(*full);
    };
    return utf8_from_utf16(long_path_form(utf16_from_utf8(path), full_path_of, limit),
                           UnpairedSurrogate::Keep);
}

TEST(LongPathForm, PathThatDoesNotFitGetsThePrefixOfItsFullPathAndOthersStayAsGiven) {
    const std::string n(130, 'n');
    const std::string two = n + "\\" + n;  // 261 characters: too long on its own
    const std::string lodz =
        "\xc5\x81\xc3\xb3"
        "d\xc5\xba";
    const struct {
        std::string path;
        std::optional<std::string> full;  // what the system makes of `path`; k_not_asked: unused
        std::string expected;
    } cases[] = {
        // A drive or share path: the system's full path with the verbatim prefix.
        {"C:\\" + two, "C:\\" + two, "\\\\?\\C:\\" + two},
        {"C:\\" + lodz + "\\" + two, "C:\\" + lodz + "\\" + two, "\\\\?\\C:\\" + lodz + "\\" + two},
        {"\\\\server\\share\\" + two, "\\\\server\\share\\" + two,
         "\\\\?\\UNC\\server\\share\\" + two},
        {"//server/share/" + n + "/" + n, "\\\\server\\share\\" + two,
         "\\\\?\\UNC\\server\\share\\" + two},
        // What the system drops stays dropped: trailing dots, a folder's dot.
        {"C:\\" + two + "\\rec.ibt.", "C:\\" + two + "\\rec.ibt",
         "\\\\?\\C:\\" + two + "\\rec.ibt"},
        {"C:\\" + two + "\\name.\\rec.ibt", "C:\\" + two + "\\name\\rec.ibt",
         "\\\\?\\C:\\" + two + "\\name\\rec.ibt"},
        // Relative paths, also when only the full path is long; a trailing
        // separator counts.
        {"sub\\" + two, "C:\\work\\sub\\" + two, "\\\\?\\C:\\work\\sub\\" + two},
        {"a.ibt", "C:\\" + two + "\\a.ibt", "\\\\?\\C:\\" + two + "\\a.ibt"},
        {"\\" + two, "\\\\srv\\sh\\" + two, "\\\\?\\UNC\\srv\\sh\\" + two},
        {"d:" + two, "D:\\w\\" + two, "\\\\?\\D:\\w\\" + two},
        {std::string(256, 'x') + "\\", "C:\\" + std::string(256, 'x') + "\\",
         "\\\\?\\C:\\" + std::string(256, 'x') + "\\"},
        // Device forms: a drive's becomes verbatim, a share's the verbatim
        // share, any other device stays as the system makes it.
        {"\\\\.\\C:\\" + two, "\\\\.\\C:\\" + two, "\\\\?\\C:\\" + two},
        {"//./c:/" + n + "/" + n, "\\\\.\\c:\\" + two, "\\\\?\\c:\\" + two},
        {"\\\\.\\UNC\\srv\\sh\\" + two, "\\\\.\\UNC\\srv\\sh\\" + two,
         "\\\\?\\UNC\\srv\\sh\\" + two},
        {"\\\\.\\pipe\\" + two, "\\\\.\\pipe\\" + two, "\\\\.\\pipe\\" + two},
        // Only "\\?\" with backslashes is verbatim: "//?/" is processed.
        {"//?/C:/" + n + "/" + n, "\\\\?\\C:\\" + two, "\\\\?\\C:\\" + two},
        {"\\\\?\\C:\\" + two, k_not_asked, "\\\\?\\C:\\" + two},
        {"\\\\?\\C:\\a\\..\\" + two, k_not_asked, "\\\\?\\C:\\a\\..\\" + two},
        {"\\\\?\\UNC\\srv\\sh\\" + two, k_not_asked, "\\\\?\\UNC\\srv\\sh\\" + two},
        // A drive, share or device path that fits is the system's as given.
        {"C:/a/../b//c.", k_not_asked, "C:/a/../b//c."},
        {"\\\\server\\share\\a\\", k_not_asked, "\\\\server\\share\\a\\"},
        {"\\\\.\\pipe\\x", k_not_asked, "\\\\.\\pipe\\x"},
        // Other short paths stay as given when their full path fits too.
        {"rel\\..\\x.", "C:\\w\\x", "rel\\..\\x."},
        {"c:x", "C:\\w\\x", "c:x"},
        // No full path: as given; no path: no path.
        {two, std::nullopt, two},
        {"", k_not_asked, ""},
    };
    for (const auto& c : cases) {
        bool asked = false;
        EXPECT_EQ(form_of(c.path, c.full, k_max_path, asked), c.expected) << c.path;
        EXPECT_EQ(asked, c.full != k_not_asked) << "full path asked for " << c.path;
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
        bool asked = false;
        const std::string path = "C:\\" + std::string(c.length - 3, 'x');
        EXPECT_EQ(form_of(path, path, c.limit, asked), c.verbatim ? "\\\\?\\" + path : path)
            << c.limit << " " << c.length;
        // Relative to the current folder: the full path's length is what counts.
        const std::string relative(c.length - 8, 'x');
        const std::string full = "C:\\abcd\\" + relative;
        EXPECT_EQ(form_of(relative, full, c.limit, asked), c.verbatim ? "\\\\?\\" + full : relative)
            << c.limit << " " << c.length;
    }
}

}  // namespace
}  // namespace qel
