#include "platform/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/path_text.h"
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
    EXPECT_TRUE(broken.error().not_found()) << broken.error().message();
}

TEST(ListFolder, FailsForMissingFolderOrFile) {
    TempDir dir;
    { std::ofstream(dir / "file") << "x"; }
    auto missing = list_folder(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found()) << missing.error().message();
    auto file = list_folder(dir / "file");
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().not_a_folder()) << file.error().message();
}

TEST(ReservedDeviceName, DosDevicesInAnyCaseWithOrWithoutExtension) {
    const struct {
        const wchar_t* name;
        bool device;
    } cases[] = {
        {L"NUL", true},          {L"nul.ibt", true},      {L"Con", true},
        {L"con.ibt", true},      {L"PRN.tar.gz", true},   {L"aux", true},
        {L"COM1", true},         {L"lpt9.ibt", true},     {L"COM\u00B9", true},
        {L"CONOUT$", true},      {L"NUL .ibt", true},     {L"nul:", true},
        {L"COM0", false},        {L"COM10", false},       {L"LPT", false},
        {L"NULL.ibt", false},    {L"nul_.ibt", false},    {L"anul.ibt", false},
        {L"CONSOLE", false},     {L".nul", false},        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_reserved_device_name(c.name), c.device)
            << path_to_utf8(std::filesystem::path(c.name));
    }
}

TEST(FileMetadata, IdentityNamesOneFileWhateverThePath) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    auto folder = file_metadata(dir.path());
    auto again = file_metadata(dir / "sub" / "..");
    auto sub = file_metadata(dir / "sub");
    ASSERT_TRUE(folder && again && sub);
    ASSERT_TRUE(folder->identity && again->identity && sub->identity);
    EXPECT_EQ(*folder->identity, *again->identity);
    EXPECT_NE(*folder->identity, *sub->identity);
}

TEST(FileMetadata, DeviceIsNeitherFileNorFolder) {
#ifdef _WIN32
    TempDir dir;
    const fs::path devices[] = {L"NUL", dir / "NUL.ibt", dir / "con.ibt", L"\\\\.\\NUL"};
#else
    const fs::path devices[] = {"/dev/null"};
#endif
    for (const fs::path& device : devices) {
        auto metadata = file_metadata(device);
        ASSERT_TRUE(metadata) << path_to_utf8(device) << ": " << metadata.error().message();
        EXPECT_EQ(metadata->kind, FileKind::Other) << path_to_utf8(device);
    }
}

}  // namespace
}  // namespace qel
