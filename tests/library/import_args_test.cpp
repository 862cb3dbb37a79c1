/*
 * Tests how one command-line import argument becomes a list of .ibt paths. It covers
 * `wildcard_match`, `has_ibt_extension` and `expand_import_argument`. That last one searches a
 * folder recursively, lists one folder for a wildcard pattern, or takes a file named directly.
 * Each test builds a small tree in a `TempDir`, expands one argument and compares either the
 * ordered paths or the `LibraryError` kind.
 */
#include "library/import_args.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/path_text.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first so nested test paths can be written in one call; one byte makes
// the result a regular, non-empty file.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "x";
}

// `lexically_relative` is pure path arithmetic and never touches the disk, so it strips the
// temporary base even from paths reached through links.
std::vector<fs::path> relative(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<fs::path> out;
    for (const auto& p : paths) out.push_back(p.lexically_relative(base));
    return out;
}

TEST(ImportArgs, WildcardMatch) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Letter case is ignored, also for non-ASCII letters (Ł/ł), but only one-to-one: "STRASSE?"
    // needs eight characters and "straße1" has seven. '?' takes a whole character such as "ż", not
    // one byte of it. A '*' in the name is an ordinary character.
    const Case cases[] = {
        {"race?.ibt", "Race1.ibt", true},
        {"race?.ibt", "RACE2.IBT", true},
        {"race?.ibt", "race10.ibt", false},
        {"*", "a.b.ibt", true},
        {"*.ibt", "x", false},
        {"*a*b", "xaybzb", true},
        {"*abc", "*abc", true},
        {"ŁÓDŹ*", "łódź 1.ibt", true},
        {"STRASSE?", "straße1", false},
        {"?", "ż", true},
        {"a*", "", false},
        {"**", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    }
}

// The stem must be non-empty: ".ibt" alone and ".." have no stem.
TEST(ImportArgs, IbtExtension) {
    EXPECT_TRUE(has_ibt_extension("a.b.ibt"));
    EXPECT_TRUE(has_ibt_extension("A.IBT"));
    EXPECT_FALSE(has_ibt_extension(".ibt"));
    EXPECT_FALSE(has_ibt_extension("a.ibtx"));
    EXPECT_FALSE(has_ibt_extension("a."));
    EXPECT_FALSE(has_ibt_extension(".."));
}

// The order is path order, compared element by element. So "a/..." comes before "a-b/..." although
// '-' sorts before '/' byte by byte. "notes.txt", the stemless ".ibt" and the folder "dir.ibt" are
// all left out.
TEST(ImportArgs, FolderSearchInPathOrderWithCycleGuard) {
    TempDir dir;
    const fs::path t = dir / "t";
    touch(t / "a" / "x.ibt");
    touch(t / "a-b" / "y.IBT");
    touch(t / "a" / "deep" / "z.ibt");
    touch(t / "notes.txt");
    touch(t / ".ibt");
    fs::create_directory(t / "dir.ibt");
    // The link points back to `t`, so a search that followed it would recurse forever.
    const test::FolderLink loop(t, t / "a" / "loop");  // back to an ancestor
    ASSERT_TRUE(loop.made());

    auto files = expand_import_argument(t);
    ASSERT_TRUE(files.ok()) << files.error().display();
    EXPECT_EQ(relative(*files, t), (std::vector<fs::path>{"a/deep/z.ibt", "a/x.ibt", "a-b/y.IBT"}));
}

TEST(ImportArgs, FifoIsNeitherSearchedNorTaken) {
    TempDir dir;
    touch(dir / "t" / "a.ibt");
    // The FIFO carries the .ibt extension, so it can be excluded only by its file type, never by
    // its name.
    if (!test::make_fifo(dir / "t" / "pipe.ibt")) GTEST_SKIP() << "no FIFOs on this system";

    // In a folder it is passed over (never opened, so nothing blocks).
    auto files = expand_import_argument(dir / "t");
    ASSERT_TRUE(files.ok()) << files.error().display();
    EXPECT_EQ(*files, std::vector<fs::path>{dir / "t" / "a.ibt"});
    // Named directly it is refused.
    auto named = expand_import_argument(dir / "t" / "pipe.ibt");
    ASSERT_FALSE(named.ok());
    EXPECT_TRUE(named.error().is<LibraryError::NotAFile>()) << named.error().debug();
}

TEST(ImportArgs, Errors) {
    TempDir dir;
    touch(dir / "empty" / "sub" / "notes.txt");
    touch(dir / "p" / "Race1.ibt");
    touch(dir / "p" / "other.txt");

    auto no_ibt = expand_import_argument(dir / "empty");
    ASSERT_FALSE(no_ibt.ok());
    EXPECT_TRUE(no_ibt.error().is<LibraryError::NoIbtFiles>());

    // "*.txt" does match other.txt, but a pattern must yield .ibt files, so the error names the
    // pattern.
    auto no_match = expand_import_argument(dir / "p" / "*.txt");
    ASSERT_FALSE(no_match.ok());
    EXPECT_EQ(no_match.error().display(),
              "pattern " + (dir / "p" / "*.txt").string() + " matches no .ibt file");

    auto missing = expand_import_argument(dir / "nope.ibt");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is<LibraryError::MissingPath>());

    // The missing folder of a pattern is reported as a Read error on that folder, not as
    // `MissingPath`.
    auto missing_parent = expand_import_argument(dir / "nope" / "*.ibt");
    ASSERT_FALSE(missing_parent.ok());
    ASSERT_TRUE(missing_parent.error().is<LibraryError::Read>());
    EXPECT_EQ(missing_parent.error().as<LibraryError::Read>().path, dir / "nope");

    // A file named directly is taken whatever its name; a pattern lists one folder.
    auto txt = expand_import_argument(dir / "p" / "other.txt");
    ASSERT_TRUE(txt.ok());
    EXPECT_EQ(*txt, std::vector<fs::path>{dir / "p" / "other.txt"});
    // "RACE?" finds "Race1.ibt" because the pattern ignores letter case.
    auto pattern = expand_import_argument(dir / "p" / "RACE?.ibt");
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(*pattern, std::vector<fs::path>{dir / "p" / "Race1.ibt"});
}

// A device named directly is NotAFile; met in a folder search or a pattern
// it is left out. Windows: the devices and the reserved names, even where a
// file of that name exists; POSIX: the null device and a link to it.
TEST(ImportArgs, DeviceIsNotAFileAndIsLeftOutOfASearch) {
    TempDir dir;
    const fs::path t = dir / "t";
    touch(t / "good.ibt");
#ifdef _WIN32
    const std::vector<fs::path> devices = {"NUL", "con", t / "NUL.ibt", t / "con.ibt"};
    const test::DeviceNamedFile nul(t / "NUL.ibt"), con(t / "con.ibt");
    EXPECT_TRUE(nul.made() && con.made());
#else
    std::vector<fs::path> devices = {"/dev/null"};
    // The link is tried only where symbolic links can be made; "/dev/null" is always checked.
    if (test::make_symlink("/dev/null", t / "null.ibt")) devices.push_back(t / "null.ibt");
#endif
    for (const fs::path& device : devices) {
        SCOPED_TRACE(path_to_utf8(device));
        auto named = expand_import_argument(device);
        ASSERT_FALSE(named.ok());
        ASSERT_TRUE(named.error().is<LibraryError::NotAFile>()) << named.error().display();
        EXPECT_EQ(named.error().as<LibraryError::NotAFile>().path, device);
    }
    // Both a folder search and a pattern pass over the devices and return only the real recording.
    for (const fs::path& argument : {t, t / "*.ibt"}) {
        auto found = expand_import_argument(argument);
        ASSERT_TRUE(found.ok()) << found.error().display();
        EXPECT_EQ(*found, std::vector<fs::path>{t / "good.ibt"});
    }
}

TEST(ImportArgs, StarAloneListsTheCurrentFolder) {
    TempDir dir;
    touch(dir / "b.ibt");
    touch(dir / "a.ibt");
    const fs::path before = fs::current_path();
    // The working folder is restored before any ASSERT, because an early return would leave the
    // process inside the temporary folder.
    fs::current_path(dir.path());
    auto files = expand_import_argument("*");
    fs::current_path(before);
    ASSERT_TRUE(files.ok());
    // A bare pattern has no folder part, so the results are prefixed with "./" and come back
    // sorted whatever their creation order.
    EXPECT_EQ(*files, (std::vector<fs::path>{"./a.ibt", "./b.ibt"}));
}

}  // namespace
}  // namespace qel
