#include "platform/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "support/ibt_writer.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(ListFolder, GivesEachEntrysOwnKindSizeAndTime) {
    TempDir dir;
    { std::ofstream(dir / "file") << "12345"; }
    fs::create_directory(dir / "sub");
    if (!test::make_symlink(dir / "file", dir / "link") ||
        !test::make_symlink(dir / "missing", dir / "broken"))
        GTEST_SKIP() << "no symbolic links here (Wine)";

    auto listing = list_folder(dir.path());
    ASSERT_TRUE(listing);
    auto entries = *listing;
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    for (const auto& e : entries) EXPECT_FALSE(e.error) << e.name;
    EXPECT_EQ(entries[0].name, "broken");
    EXPECT_EQ(entries[0].metadata.kind, FileKind::Link);
    EXPECT_EQ(entries[1].name, "file");
    EXPECT_EQ(entries[1].metadata.kind, FileKind::File);
    EXPECT_EQ(entries[1].metadata.size, 5u);
    EXPECT_TRUE(entries[1].metadata.mtime_unix_ns);
    EXPECT_EQ(entries[2].metadata.kind, FileKind::Link);
    EXPECT_EQ(entries[3].metadata.kind, FileKind::Folder);

    // Links followed by the metadata query; a broken link has none.
    auto through_link = file_metadata(dir / "link");
    ASSERT_TRUE(through_link);
    EXPECT_EQ(through_link->kind, FileKind::File);
    EXPECT_EQ(through_link->size, 5u);
    EXPECT_EQ(through_link->mtime_unix_ns, entries[1].metadata.mtime_unix_ns);
    auto broken = file_metadata(dir / "broken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code, ENOENT);
}

TEST(ListFolder, FailsForMissingFolderOrFile) {
#ifdef _WIN32
    GTEST_SKIP() << "expects POSIX error numbers and texts; Windows reports its own";
#else
    TempDir dir;
    { std::ofstream(dir / "file") << "x"; }
    auto missing = list_folder(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    auto file = list_folder(dir / "file");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, ENOTDIR);
#endif
}

}  // namespace
}  // namespace qel
