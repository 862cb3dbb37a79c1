/*
 * Tests folder listing and related path helpers. list_folder must give each entry its own kind
 * without following links, while file_metadata follows them. listed_path must rebuild a path that
 * reaches an entry whose name ends in a dot or a space. is_reserved_device_name must recognize DOS
 * device names, and identity and device kinds must be reported. Tests that need symbolic links or
 * unusual names skip when the system cannot make them.
 */
#include "platform/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/listed_name.h"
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
    // Both a working and a broken link are needed; without link support the test skips.
    if (!test::make_symlink(dir / "file", dir / "link") ||
        !test::make_symlink(dir / "missing", dir / "broken"))
        GTEST_SKIP() << "no symbolic links here (Wine)";

    auto listing = list_folder(dir.path());
    ASSERT_TRUE(listing);
    auto entries = *listing;
    // Sorting by name fixes the order for indexing as broken, file, link, sub.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name.text() < b.name.text(); });
    ASSERT_EQ(entries.size(), 4u);
    for (const auto& e : entries) EXPECT_FALSE(e.error) << e.name.text();
    EXPECT_EQ(entries[0].name.text(), "broken");
    // The listing reports a link as a link rather than as its target, so even a broken link lists
    // without error.
    EXPECT_EQ(entries[0].metadata.kind, FileKind::Link);
    EXPECT_EQ(entries[1].name.text(), "file");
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
    // Through the link, the time must equal the one listed for the target itself.
    EXPECT_EQ(through_link->mtime_unix_ns, entries[1].metadata.mtime_unix_ns);
    auto broken = file_metadata(dir / "broken");
    ASSERT_FALSE(broken);
    // The metadata query follows the link, so a missing target gives not found.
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
    // A file in the folder's place is reported as not a folder, distinct from not found.
    EXPECT_TRUE(file.error().not_a_folder()) << file.error().message();
}

// Names that end in a dot or a space beside a plain name ("x", "x.", "x ")
// and a folder "d." with a file in it, listed in the plain form of their
// folder: each is reached through `listed_path` as itself. On Windows the
// plain form of "x." and "x " would reach "x", and that of "d." no folder.
// A plain name is joined as it always was, and on POSIX every name is.
TEST(ListedPath, NamesEndingInADotOrASpaceReachTheListedEntry) {
    TempDir dir;
    test::ExactNames made;
    const fs::path folder = dir.path();
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    // New names are built on the exact form of the absolute folder path, so a trailing dot or
    // space is meant to reach the system as written.
    const std::string exact = test::exact_form(path_to_utf8(fs::absolute(folder))) + sep;
    ASSERT_TRUE(create_new_file_whole(folder / "x", "x"));
    // Each file holds its own name, so reading it back shows which entry was reached.
    for (const std::string name : {"x.", "x "})
        ASSERT_TRUE(create_new_file_whole(path_from_utf8(made(exact + name)), name));
    fs::create_directory(path_from_utf8(made(exact + "d.")));
    ASSERT_TRUE(create_new_file_whole(path_from_utf8(made(exact + "d." + sep + "in")), "in"));

    auto listing = list_folder(folder);
    ASSERT_TRUE(listing) << listing.error().message();
    std::vector<std::string> names;
    for (const FolderEntry& entry : *listing) names.push_back(entry.name.text());
    std::sort(names.begin(), names.end());
    // If the system dropped a trailing dot or space, the names collide or change, and the test
    // skips.
    if (names != std::vector<std::string>{"d.", "x", "x ", "x."})
        GTEST_SKIP() << "this system cannot make names that end in a dot or a space";

    for (const FolderEntry& entry : *listing) {
        const std::string name = entry.name.text();
        SCOPED_TRACE("\"" + name + "\"");
        const fs::path path = listed_path(folder, entry.name);
        // The folder d. is checked by listing it and reading its one file, through listed_path
        // built again from inside.
        if (name == "d.") {
            auto inside = list_folder(path);
            ASSERT_TRUE(inside) << inside.error().message();
            ASSERT_EQ(inside->size(), 1u);
            auto bytes = read_whole_file(listed_path(path, inside->front().name));
            ASSERT_TRUE(bytes) << bytes.error().message();
            EXPECT_EQ(*bytes, "in");
        } else {
            auto bytes = read_whole_file(path);
            ASSERT_TRUE(bytes) << bytes.error().message();
            EXPECT_EQ(*bytes, name);
        }
#ifdef _WIN32
        // On Windows only the plain name x is compared with the plain join; the other names need
        // the special form.
        if (name != "x") continue;
#endif
        // For a plain name, the listed path must equal the plain join of folder and name.
        EXPECT_EQ(path_to_utf8(path), path_to_utf8(folder / path_from_utf8(name)));
    }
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
    // Device names match in any case, with an extension, with a space before the extension, with a
    // trailing colon, and with superscript one after COM. COM0, COM10, LPT alone and longer names
    // such as NULL or CONSOLE do not match.
    for (const auto& c : cases) {
        EXPECT_EQ(is_reserved_device_name(c.name), c.device)
            << path_to_utf8(std::filesystem::path(c.name));
    }
}

TEST(FileMetadata, IdentityNamesOneFileWhateverThePath) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    auto folder = file_metadata(dir.path());
    // sub/.. reaches the same folder, so the identities must be equal.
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
    // On Windows a device name is reserved in any folder and with an extension, and the device
    // path form reaches it too.
    const fs::path devices[] = {L"NUL", dir / "NUL.ibt", dir / "con.ibt", L"\\\\.\\NUL"};
#else
    const fs::path devices[] = {"/dev/null"};
#endif
    // Metadata must succeed for each device and report the kind Other.
    for (const fs::path& device : devices) {
        auto metadata = file_metadata(device);
        ASSERT_TRUE(metadata) << path_to_utf8(device) << ": " << metadata.error().message();
        EXPECT_EQ(metadata->kind, FileKind::Other) << path_to_utf8(device);
    }
}

}  // namespace
}  // namespace qel
