#include "platform/file_meta.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/atomic_file.h"
#include "platform/folder.h"
#include "platform/path_text.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
    const auto metadata = file_metadata(path);
    return metadata && metadata->kind == FileKind::Folder;
}

TEST(CreateFolders, MakesEveryMissingParentAndAcceptsAnExistingFolder) {
    TempDir dir;
    const fs::path deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(create_folders(deep));
    EXPECT_TRUE(is_folder(deep));
    EXPECT_TRUE(create_folders(deep)) << "an existing folder is success";
    EXPECT_TRUE(create_folders(dir / "a" / "." / "b" / "d"));
    EXPECT_TRUE(is_folder(dir / "a" / "b" / "d"));
}

TEST(CreateFolders, FileInTheWayOrNoPathFails) {
    TempDir dir;
    { std::ofstream(dir / "file") << "x"; }
    const struct {
        fs::path path;
        OsErrorKind kind;
    } cases[] = {
        {dir / "file", OsErrorKind::AlreadyExists},
        {dir / "file" / "sub", OsErrorKind::AlreadyExists},
        {fs::path(), OsErrorKind::NotFound},
    };
    for (const auto& c : cases) {
        const auto made = create_folders(c.path);
        ASSERT_FALSE(made) << c.path;
        EXPECT_EQ(made.error(), OsError::of_kind(c.kind))
            << c.path << ": " << made.error().message();
    }
    EXPECT_FALSE(is_folder(dir / "file"));
}

TEST(CreateFolders, LinkToAFolderCountsAsTheFolder) {
    TempDir dir;
    fs::create_directory(dir / "target");
    const test::FolderLink link(dir / "target", dir / "link");
    ASSERT_TRUE(link.made());
    EXPECT_TRUE(create_folders(dir / "link"));
    EXPECT_TRUE(create_folders(dir / "link" / "sub"));
    EXPECT_TRUE(is_folder(dir / "target" / "sub"));
}

// The walk up to the missing parents once took "\\?\X:" for the parent
// of "\\?\X:\new" and asked the system to make that ("Invalid name").
TEST(CreateFolders, VerbatimOrDevicePathRightBelowADriveRootIsMade) {
    TempDir dir;
    const test::MappedDrive drive(dir.path());
    if (!drive.made()) GTEST_SKIP() << drive.why();
    const std::string x = drive.drive();
    const struct {
        std::string path;
        fs::path made;  // the same folder through the temporary folder
    } cases[] = {
        {"\\\\?\\" + x + "\\new", dir / "new"},
        {"\\\\?\\" + x + "\\verbatim\\sub", dir / "verbatim" / "sub"},
        {"\\\\.\\" + x + "\\device", dir / "device"},
        {x + "\\plain\\", dir / "plain"},
    };
    for (const auto& c : cases) {
        const auto made = create_folders(path_from_utf8(c.path));
        EXPECT_TRUE(made) << c.path << ": " << (made ? "" : made.error().message());
        EXPECT_TRUE(is_folder(c.made)) << c.path;
    }
}

}  // namespace
}  // namespace qel
