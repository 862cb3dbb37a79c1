#include "platform/file_meta.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/folder.h"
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
        int code;
    } cases[] = {
        {dir / "file", file_meta_detail::k_already_exists},
        {dir / "file" / "sub", file_meta_detail::k_already_exists},
        {fs::path(), file_meta_detail::k_no_path},
    };
    for (const auto& c : cases) {
        const auto made = create_folders(c.path);
        ASSERT_FALSE(made) << c.path;
        EXPECT_EQ(made.error().code, c.code) << c.path << ": " << made.error().message();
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

}  // namespace
}  // namespace qel
