/*
 * Tests the library's path and folder helpers: source_key and same_source, which decide when two
 * spellings name one recording; creating and checking the library folder; the default folder from
 * environment variables; and listing, reading and removing files. Path tables are chosen by _WIN32
 * because path syntax and case rules differ, and one shared loop runs whichever table was
 * compiled. Each test works in its own TempDir. The environment test saves HOME and XDG_DATA_HOME
 * before changing them.
 */
#include "library/library_folder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>

#include "model/text.h"
#include "platform/path_text.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the bytes as given. The result is unchecked because callers only need the
// file to exist.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Pairs of spellings and whether they name one recording, in the path forms
// of the system the test runs on.
struct SourceCase {
    const char* a;
    const char* b;
    // Whether same_source must treat the two paths as one recording.
    bool same;
};
// A path and its source key.
struct KeyCase {
    const char* path;
    // The exact normalized, lower-cased key source_key must return.
    const char* key;
};

TEST(SourceKey, CaseDotsPrefixesAndRelativeFormsNameOneRecording) {
#ifdef _WIN32
    // Case folding covers non-ASCII letters and the drive letter. Verbatim, device and UNC
    // prefixes reduce to the plain form. A verbatim path keeps its literal last name, so trailing
    // dots, spaces and ".." stay and it then differs from the plain spelling.
    const SourceCase cases[] = {
        {"C:\\Data\\A.ibt", "c:\\data\\a.IBT", true},               // letter case, drive letter too
        {"C:/data/a.ibt", "C:\\data\\a.ibt", true},                 // either separator
        {"C:\\laps\\..\\data\\.\\a.ibt", "C:\\data\\a.ibt", true},  // "." and ".."
        {"C:\\data\\\\x\\", "C:\\data\\x", true},                   // doubled and trailing
        {"C:\\Łódź\\ĄŁ.ibt", "c:\\łódź\\ął.ibt", true},             // non-ASCII letter case
        {"\\\\?\\C:\\data\\a.ibt", "C:\\data\\a.ibt", true},        // verbatim prefix
        {"\\\\.\\C:\\data\\a.ibt", "C:\\data\\a.ibt", true},        // device prefix
        {"//?/c:/Data/A.ibt", "C:\\data\\a.ibt", true},             // prefix with slashes
        {"\\\\?\\UNC\\Server\\Share\\a.ibt", "\\\\server\\share\\A.ibt", true},
        {"\\\\.\\unc\\server\\share\\a.ibt", "//server/share/a.ibt", true},
        {"C:\\data\\a.ibt", "D:\\data\\a.ibt", false},
        {"C:\\data\\a.ibt", "C:\\data\\b.ibt", false},
        {"\\\\?\\C:\\data", "\\\\?\\C:\\data\\a.ibt", false},
        {"\\\\?\\Volume{0}\\a.ibt", "C:\\a.ibt", false},  // not a drive: kept
        {"\\\\server\\share\\a.ibt", "C:\\server\\share\\a.ibt", false},
        // A name's trailing dots and spaces are dropped, except in the exact
        // name a verbatim path gives; there ".." is a name too.
        {"C:\\data\\a.ibt. .", "C:\\data\\a.ibt", true},
        {"\\\\.\\C:\\data\\a.ibt.", "C:\\data\\a.ibt", true},
        {"\\\\?\\C:\\data\\a.ibt.", "C:\\data\\a.ibt", false},
        {"\\\\?\\C:\\data\\a.ibt.", "\\\\?\\c:\\DATA\\A.IBT.", true},
        {"\\\\?\\C:\\data\\a.ibt ", "C:\\data\\a.ibt", false},
        {"\\\\?\\C:\\d\\..\\a.ibt", "C:\\a.ibt", false},
    };
    // Keys use backslashes and folded case, and drop a trailing separator except at a drive root.
    // A verbatim path keeps trailing dots, spaces and ".." as written.
    const KeyCase keys[] = {
        {"C:\\Data\\A.ibt", "c:\\data\\a.ibt"},
        {"\\\\?\\C:\\Data\\A.ibt", "c:\\data\\a.ibt"},
        {"\\\\?\\UNC\\Server\\Share\\A.ibt", "\\\\server\\share\\a.ibt"},
        {"C:\\ŁÓDŹ\\", "c:\\łódź"},
        {"C:\\", "c:\\"},
        {"\\\\?\\C:\\Season 2024.\\A.ibt. ", "c:\\season 2024.\\a.ibt. "},
        {"\\\\?\\C:\\d\\..\\A.ibt", "c:\\d\\..\\a.ibt"},
    };
    // Relative, so its key is checked against the current folder after the loops.
    const char* relative = "rel\\A.ibt";
#else
    // Here "..", "." and doubled or trailing slashes collapse, and letters including non-ASCII
    // ones are folded. The last row stays false because a backslash is an ordinary name character
    // on POSIX.
    const SourceCase cases[] = {
        {"/Laps/../Data/A.ibt", "/data/a.IBT", true},
        {"/data//./x/", "/data/x", true},
        {"/data/ZAŻÓŁĆ.ibt", "/DATA/zażółć.IBT", true},
        {"/Łódź/Ą.ibt", "/łódź/ą.ibt", true},
        {"/data/a.ibt", "/data/b.ibt", false},
        // No prefixes here: these are relative names with backslashes.
        {"\\\\?\\C:\\data\\a.ibt", "C:\\data\\a.ibt", false},
    };
    // The root keeps its single slash instead of losing it as a trailing separator.
    const KeyCase keys[] = {
        {"/data/a.ibt", "/data/a.ibt"},
        {"/data//./x/", "/data/x"},
        {"/Łódź/ŻÓŁW.ibt", "/łódź/żółw.ibt"},
        {"/", "/"},
    };
    const char* relative = "rel/A.ibt";
    // Invalid UTF-8 becomes U+FFFD.
    EXPECT_EQ(source_key(fs::path(std::string("/x/\xFF.ibt"))), "/x/\xEF\xBF\xBD.ibt");
#endif
    // On a mismatch the message prints both keys so the differing part can be seen.
    for (const SourceCase& c : cases) {
        EXPECT_EQ(same_source(path_from_utf8(c.a), path_from_utf8(c.b)), c.same)
            << c.a << " / " << c.b << ": " << source_key(path_from_utf8(c.a)) << " / "
            << source_key(path_from_utf8(c.b));
    }
    // Each key row reports its input path when it fails.
    for (const KeyCase& k : keys) EXPECT_EQ(source_key(path_from_utf8(k.path)), k.key) << k.path;
    // A relative path is made absolute against the current folder.
    EXPECT_EQ(source_key(path_from_utf8(relative)),
              unicode_lower(path_to_utf8(fs::current_path() / "rel" / "a.ibt")));
    // An empty path stays empty instead of being resolved against the current folder.
    EXPECT_EQ(absolute_or_given(""), fs::path());
}

// create_library_dirs makes missing parents and the laps subfolder, then returns the root.
// require_library_dir only checks that the folder exists.
TEST(LibraryDirs, CreateRequireAndDefault) {
    TempDir dir;
    auto root = create_library_dirs(dir / "a/b/lib");
    ASSERT_TRUE(root.ok());
    EXPECT_TRUE(fs::is_directory(*root / "laps"));
    EXPECT_TRUE(require_library_dir(dir / "a/b/lib").ok());

    // A file in the folder's place.
    write_text(dir / "file", "x");
    // A plain file where the folder should be reads as a missing library, not as a different
    // error.
    auto missing = require_library_dir(dir / "file");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is<LibraryError::MissingLibrary>());
    // A file in the parent chain makes creation fail with CreateDir.
    auto blocked = create_library_dirs(dir / "file" / "lib");
    ASSERT_FALSE(blocked.ok());
    EXPECT_TRUE(blocked.error().is<LibraryError::CreateDir>());
    EXPECT_FALSE(require_library_dir(dir / "nothing").ok());

    // The POSIX default; the Windows one is the known folder (platform tests).
#ifndef _WIN32
    const auto saved_xdg = std::getenv("XDG_DATA_HOME")
                               ? std::optional<std::string>(std::getenv("XDG_DATA_HOME"))
                               : std::nullopt;
    // Both variables are saved so the values the test sets can be undone at the end.
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
    // An absolute XDG_DATA_HOME is used directly as the data folder.
    EXPECT_EQ(default_library_dir(), fs::path("/data/xdg/Zendrel"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "/home/ala", 1);
    // A relative XDG_DATA_HOME is ignored, and HOME's .local/share takes its place.
    EXPECT_EQ(default_library_dir(), fs::path("/home/ala/.local/share/Zendrel"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "", 1);
    // An empty HOME gives a bare relative name, while an unset HOME below gives one under "./".
    EXPECT_EQ(default_library_dir(), fs::path("Zendrel"));
    ::unsetenv("HOME");
    EXPECT_EQ(default_library_dir(), fs::path("./Zendrel"));
    ::setenv("HOME", saved_home.c_str(), 1);
    if (saved_xdg) ::setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
#endif
}

// The file names list_lap_files gives for the library folder `root`.
std::vector<std::string> lap_file_names(const fs::path& root) {
    // Turns a listing failure into a test failure and returns only file names, so tests can
    // compare plain strings.
    auto files = list_lap_files(root);
    EXPECT_TRUE(files.ok());
    std::vector<std::string> names;
    if (files.ok())
        for (const auto& f : *files) names.push_back(path_to_utf8(f.filename()));
    return names;
}

// The laps folder mixes a folder named y.lap, a name that is only ".lap", a temporary file and
// near-miss extensions with real lap files. Only regular files ending in .lap, in any letter case,
// are kept. They are sorted by bytes, so "X.LAP" precedes "b.lap".
TEST(LibraryFiles, ListLapFilesTakesRegularLapFilesInByteOrder) {
    TempDir dir;
    fs::create_directories(dir / "laps" / "y.lap");
    for (const char* name : {"x.Lap", "X.LAP", ".lap", "z.lap.tmp", "b.lap", "a.lapx"})
        write_text(dir / "laps" / name, "x");

    std::vector<std::string> expected{"X.LAP", "b.lap", "x.Lap"};
#ifdef _WIN32
    expected.erase(expected.begin());  // case-insensitive names: X.LAP rewrote x.Lap
#endif
    EXPECT_EQ(lap_file_names(dir.path()), expected);

    TempDir empty;
    // A library without a laps folder lists nothing and is not an error.
    auto none = list_lap_files(empty.path());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    // A file in the laps folder's place cannot be listed.
    write_text(empty / "laps", "x");
    // A file standing where the laps folder belongs makes the listing fail with Read.
    EXPECT_TRUE(list_lap_files(empty.path()).error().is<LibraryError::Read>());
}

// A symbolic link to a lap file is listed like the file itself. A link to a folder named like a
// lap file is dropped, as that folder is. The test is skipped where links cannot be made.
TEST(LibraryFiles, LinkToALapFileIsListedAndLinkToAFolderIsNot) {
    TempDir dir;
    fs::create_directories(dir / "laps" / "y.lap");
    write_text(dir / "laps" / "b.lap", "x");
    if (!test::make_symlink(dir / "laps" / "b.lap", dir / "laps" / "link.lap") ||
        !test::make_symlink(dir / "laps" / "y.lap", dir / "laps" / "dirlink.lap", true))
        GTEST_SKIP() << "no symbolic links here (Windows without the privilege, Wine)";
    EXPECT_EQ(lap_file_names(dir.path()), (std::vector<std::string>{"b.lap", "link.lap"}));
}

// FIFOs must be rejected by type before opening, because opening one for reading blocks until a
// writer appears.
TEST(LibraryFiles, FifoIsNeitherListedNorReadAndDoesNotHang) {
    TempDir dir;
    fs::create_directories(dir / "laps");
    write_text(dir / "laps" / "b.lap", "x");
    if (!test::make_fifo(dir / "laps" / "fifo.lap") || !test::make_fifo(dir / "fifo.json"))
        GTEST_SKIP() << "no FIFOs on this system";
    EXPECT_EQ(lap_file_names(dir.path()), std::vector<std::string>{"b.lap"});

    // read_file_if_exists refuses the FIFO with a Read error whose cause reads "not a regular
    // file" in either language.
    auto fifo = read_file_if_exists(dir / "fifo.json");
    ASSERT_FALSE(fifo.ok());
    ASSERT_TRUE(fifo.error().is<LibraryError::Read>());
    const std::string shown = path_to_utf8(dir / "fifo.json");
    EXPECT_EQ(fifo.error().chain_text(Language::En),
              "cannot read " + shown + ": not a regular file");
    EXPECT_EQ(fifo.error().chain_text(Language::Pl),
              "nie można odczytać " + shown + ": nie jest zwykłym plikiem");
}

// read_file_if_exists returns an optional: the text when the file exists, empty when it does not,
// and an error for a non-file.
TEST(LibraryFiles, ReadsAndRemovesOnlyRegularFiles) {
    TempDir dir;
    write_text(dir / "index.json", "{}");
    auto text = read_file_if_exists(dir / "index.json");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(**text, "{}");
    EXPECT_FALSE(read_file_if_exists(dir / "none.json")->has_value());

    // A folder is no file.
    fs::create_directory(dir / "folder.json");
    EXPECT_TRUE(read_file_if_exists(dir / "folder.json").error().is<LibraryError::Read>());

    EXPECT_TRUE(remove_file_if_exists(dir / "index.json").ok());
    EXPECT_FALSE(fs::exists(dir / "index.json"));
    // Removing an already-removed file succeeds, so removal can be repeated.
    EXPECT_TRUE(remove_file_if_exists(dir / "index.json").ok());
    // A folder is refused with Remove and left in place.
    auto folder = remove_file_if_exists(dir / "folder.json");
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().is<LibraryError::Remove>());
    EXPECT_TRUE(fs::is_directory(dir / "folder.json"));
}

// Lap files live under laps, named by identifier plus .lap; settings.json sits at the root.
TEST(LibraryFiles, LapFilePath) {
    EXPECT_EQ(lap_file_path("/lib", "1-2-1-abcdef01"), fs::path("/lib/laps/1-2-1-abcdef01.lap"));
    EXPECT_EQ(library_settings_path("/lib"), fs::path("/lib/settings.json"));
}

}  // namespace
}  // namespace qel
