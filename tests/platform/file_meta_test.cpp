/*
 * Tests create_folders and the identity that file_metadata reports. create_folders must make each
 * missing parent and treat an existing folder, or a link to one, as success. It must fail with
 * AlreadyExists when a file blocks the path and with NotFound on an empty path, and it must handle
 * verbatim and device prefixes right below a drive root. One file reached through different paths
 * must give equal identities; different files and folders must differ.
 */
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

// False also when the metadata query fails, so a missing path counts as no folder.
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
    // The dot segment in the middle must be passed over, not made as a folder.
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
    // The failed calls leave the file as it was instead of replacing it with a folder.
    EXPECT_FALSE(is_folder(dir / "file"));
}

TEST(CreateFolders, LinkToAFolderCountsAsTheFolder) {
    TempDir dir;
    fs::create_directory(dir / "target");
    const test::FolderLink link(dir / "target", dir / "link");
    ASSERT_TRUE(link.made());
    EXPECT_TRUE(create_folders(dir / "link"));
    EXPECT_TRUE(create_folders(dir / "link" / "sub"));
    // The folder made through the link must appear under the target.
    EXPECT_TRUE(is_folder(dir / "target" / "sub"));
}

// The walk up to the missing parents once took "\\?\X:" for the parent
// of "\\?\X:\new" and asked the system to make that ("Invalid name").
TEST(CreateFolders, VerbatimOrDevicePathRightBelowADriveRootIsMade) {
    TempDir dir;
    const test::MappedDrive drive(dir.path());
    // Where no drive letter can be mapped, the test skips with the reason from why().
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
    // Each form of path names a folder under the temporary folder, and that folder is checked
    // through its plain path.
    for (const auto& c : cases) {
        const auto made = create_folders(path_from_utf8(c.path));
        EXPECT_TRUE(made) << c.path << ": " << (made ? "" : made.error().message());
        EXPECT_TRUE(is_folder(c.made)) << c.path;
    }
}

// Paths of one file (a detour through "..", a hard link, another letter
// case where names ignore it) give one identity; two files, and a file and
// its folder, give two.
TEST(FileIdentity, SameFileThroughTwoPathsIsEqualAndTwoFilesDiffer) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    ASSERT_TRUE(create_new_file_whole(dir / "a.ibt", "a"));
    ASSERT_TRUE(create_new_file_whole(dir / "b.ibt", "a"));
    std::error_code linked;
    // The error_code overload keeps a failure from throwing, so the assert can show its message.
    fs::create_hard_link(dir / "a.ibt", dir / "sub" / "hard.ibt", linked);
    ASSERT_FALSE(linked) << linked.message();
    const auto identity = [](const fs::path& path) {
        const auto metadata = file_metadata(path);
        EXPECT_TRUE(metadata && metadata->identity) << path;
        // On failure, a default FileIdentity is returned after the failed expectation is recorded,
        // so the later comparisons still run.
        return metadata && metadata->identity ? *metadata->identity : FileIdentity{};
    };
    const FileIdentity a = identity(dir / "a.ibt");
    EXPECT_EQ(identity(dir / "sub" / ".." / "a.ibt"), a);
    EXPECT_EQ(identity(dir / "sub" / "hard.ibt"), a);
    // Only where names ignore ASCII case does A.IBT name the same file.
    if (k_names_ignore_ascii_case) {
        EXPECT_EQ(identity(dir / "A.IBT"), a);
    }
    EXPECT_NE(identity(dir / "b.ibt"), a);
    EXPECT_NE(identity(dir.path()), a);
    EXPECT_NE(identity(dir / "sub"), identity(dir.path()));
}

}  // namespace
}  // namespace qel
