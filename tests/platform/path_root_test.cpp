/*
 * Tests how `path_root` splits a Windows path into a prefix and a root, and how `parent_length`
 * finds a parent that never goes above that root. Each case's UTF-8 text is converted with
 * `utf16_from_utf8`, since both functions read UTF-16. The parent is converted back with
 * `UnpairedSurrogate::Keep` so that it is compared unchanged.
 */
#include "platform/path_root.h"

#include <gtest/gtest.h>

#include "platform/utf16.h"

namespace qel {
namespace {

using Kind = PathRootKind;

TEST(PathRoot, PrefixesAndRootsReadWithTheSeparatorsTheSystemTakes) {
    // Both lengths count UTF-16 units from the start of the path, and `length` includes the root's
    // trailing separator. For example, in "\\?\UNC\srv\sh\a" the prefix "\\?\UNC\" is 8 units, and
    // "srv\" plus "sh\" bring the root to 15.
    const struct {
        std::string path;
        PathPrefix prefix;
        Kind kind;
        std::size_t prefix_length;
        std::size_t length;
    } cases[] = {
        {"C:\\a", PathPrefix::None, Kind::Drive, 0, 3},
        {"c:/a", PathPrefix::None, Kind::Drive, 0, 3},
        {"C:a", PathPrefix::None, Kind::DriveRelative, 0, 2},
        {"\\a", PathPrefix::None, Kind::CurrentRoot, 0, 1},
        {"a\\b", PathPrefix::None, Kind::Relative, 0, 0},
        {"", PathPrefix::None, Kind::Relative, 0, 0},
        {"\\\\server\\share\\a", PathPrefix::None, Kind::Share, 2, 15},
        {"//server/share", PathPrefix::None, Kind::Share, 2, 14},
        // Verbatim: "\\?\" with backslashes, and only "\" after it.
        {"\\\\?\\C:\\a", PathPrefix::Verbatim, Kind::Drive, 4, 7},
        {"\\\\?\\C:\\", PathPrefix::Verbatim, Kind::Drive, 4, 7},
        {"\\\\?\\C:/a", PathPrefix::Verbatim, Kind::Device, 4, 8},
        {"\\\\?\\C:", PathPrefix::Verbatim, Kind::Device, 4, 6},
        {"\\\\?\\UNC\\srv\\sh\\a", PathPrefix::Verbatim, Kind::Share, 8, 15},
        {"\\\\?\\unc\\srv\\sh", PathPrefix::Verbatim, Kind::Share, 8, 14},
        {"\\\\?\\UNC/srv/sh/a", PathPrefix::Verbatim, Kind::Device, 4, 16},
        {"\\\\?\\Volume{0}\\a", PathPrefix::Verbatim, Kind::Device, 4, 14},
        // Device forms: "\\.\" and "\\?\" with a "/"; either separator after.
        {"\\\\.\\C:\\a", PathPrefix::Device, Kind::Drive, 4, 7},
        {"//./C:/a", PathPrefix::Device, Kind::Drive, 4, 7},
        {"//?/c:/a", PathPrefix::Device, Kind::Drive, 4, 7},
        {"\\\\?/C:\\a", PathPrefix::Device, Kind::Drive, 4, 7},
        {"\\\\.\\unc/srv/sh/a", PathPrefix::Device, Kind::Share, 8, 15},
        {"\\\\.\\pipe\\x", PathPrefix::Device, Kind::Device, 4, 9},
        {"\\\\.\\NUL", PathPrefix::Device, Kind::Device, 4, 7},
    };
    for (const auto& c : cases) {
        const PathRoot root = path_root(utf16_from_utf8(c.path));
        EXPECT_EQ(root.prefix, c.prefix) << c.path;
        EXPECT_EQ(root.kind, c.kind) << c.path;
        EXPECT_EQ(root.prefix_length, c.prefix_length) << c.path;
        EXPECT_EQ(root.length, c.length) << c.path;
    }
}

// A parent keeps the root's separator, as in "X:\new" giving "X:\". A path that is only a root has
// no parent. Trailing and doubled separators are skipped, as in "X:/a/b/" giving "X:/a".
TEST(PathRoot, ParentStopsAtTheRootOfAVerbatimOrDevicePath) {
    const struct {
        std::string path;
        std::string parent;  // empty: none
    } cases[] = {
        // The walk that once took "\\?\X:" for the parent of "\\?\X:\new".
        {"\\\\?\\X:\\new", "\\\\?\\X:\\"},
        {"\\\\?\\X:\\new\\sub\\", "\\\\?\\X:\\new"},
        {"\\\\?\\X:\\", ""},
        {"\\\\.\\X:\\new", "\\\\.\\X:\\"},
        {"\\\\?\\UNC\\srv\\sh\\new", "\\\\?\\UNC\\srv\\sh\\"},
        {"\\\\?\\UNC\\srv\\sh\\", ""},
        {"\\\\server\\share\\a\\\\b", "\\\\server\\share\\a"},
        {"\\\\server\\share", ""},
        {"X:\\new", "X:\\"},
        {"X:/a/b/", "X:/a"},
        {"X:\\", ""},
        {"X:new", "X:"},
        {"\\new", "\\"},
        {"a\\b", "a"},
        {"a", ""},
        // After a verbatim prefix "/" is part of a name.
        {"\\\\?\\X:\\a/b", "\\\\?\\X:\\"},
    };
    // `parent_length` returns the number of leading units that make up the parent, so 0 gives an
    // empty substring, which the table writes as "" for no parent.
    for (const auto& c : cases) {
        const std::u16string path = utf16_from_utf8(c.path);
        EXPECT_EQ(utf8_from_utf16(path.substr(0, parent_length(path)), UnpairedSurrogate::Keep),
                  c.parent)
            << c.path;
    }
}

}  // namespace
}  // namespace qel
