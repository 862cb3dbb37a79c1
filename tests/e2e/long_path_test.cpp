// Paths beyond Windows' MAX_PATH (260 characters) seen from outside: a
// recording and a library deep in nested folders go through `laps`,
// `library import` and `library list`, and what the user sees (the output,
// index.json) keeps the path in the form it was given. On Windows the
// platform layer hands such paths to the system in their verbatim form, and
// qel.exe declares itself long-path aware in its manifest.
//
// Wine ignores MAX_PATH, so under Wine (as on Linux) the test shows that the
// long forms reach the right files and stay out of sight; that Windows
// itself accepts them is for the verbatim form to ensure.
#ifdef _WIN32
#include "platform/os_win32.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/folder.h"
#include "platform/path_text.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::run_text;
using test::RunOutput;

// Nested folders of 40 characters below `root` until a file named `name`
// in the deepest one has a path of at least `length` characters.
fs::path deep_folder(const fs::path& root, const std::string& name, std::size_t length) {
    fs::path folder = root;
    for (char letter = 'a'; path_to_utf8(folder / path_from_utf8(name)).size() < length; ++letter)
        folder /= path_from_utf8("folder-" + std::string(33, letter));
    return folder;
}

// Listed through the platform layer: the C++ library's own listing does not
// reach that deep on Windows.
std::size_t lap_files(const fs::path& library) {
    auto listing = list_folder(library / "laps");
    if (!listing) return 0;
    return std::count_if(listing->begin(), listing->end(), [](const FolderEntry& entry) {
        return entry.name.text().ends_with(".lap");
    });
}

TEST(LongPaths, RecordingAndLibraryBeyond260CharactersWorkAndKeepTheirGivenForm) {
    TempDir dir;
    const fs::path folder = deep_folder(dir.path(), "recording.ibt", 300);
    const fs::path recording = folder / "recording.ibt";
    fs::create_directories(folder);
    write_drive_file(DriveSpec{}, recording);
    const std::string text = path_to_utf8(recording);
    ASSERT_GE(text.size(), 300u);

    const RunOutput laps = run_qel({"laps", text});
    EXPECT_EQ(laps.exit_code, 0) << run_text(laps);
    EXPECT_EQ(laps.out.rfind("File: " + text + "\n", 0), 0u) << laps.out;

    // The library is made below the same folder, so its own paths are long too.
    const fs::path library = folder / "library";
    const std::string library_text = path_to_utf8(library);
    const RunOutput imported = run_qel({"library", "import", "--library", library_text, text});
    EXPECT_EQ(imported.exit_code, 0) << run_text(imported);
    EXPECT_EQ(imported.out.rfind("imported: " + text, 0), 0u) << imported.out;
    EXPECT_GT(lap_files(library), 0u);
    const std::string index = test::read_text(library / "index.json");
    EXPECT_NE(index.find(test::json_escaped(text)), std::string::npos) << index;
    EXPECT_EQ(index.find("\\\\\\\\?\\\\"), std::string::npos) << "a verbatim form in " << index;

    const RunOutput listed = run_qel({"library", "list", "--library", library_text});
    EXPECT_EQ(listed.exit_code, 0) << run_text(listed);
    EXPECT_NE(listed.out.find("recording.ibt"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("\\\\?\\"), std::string::npos) << listed.out;
}

// The system drops a name's trailing dots and spaces ("rec.ibt." is
// "rec.ibt", "sub.\" is "sub\") and measures a relative path by its full
// path, trailing separator included: the verbatim form of a long path must
// be made of that same full path, or at 300 characters a spelling that
// works at 100 names another file ("File not found").
TEST(LongPaths, SpellingsTheSystemNormalisesAnswerLongAsTheyDoShort) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX names keep their trailing dots and spaces";
#else
    TempDir dir;
    // Everything but the first line ("File: " and the path as given).
    const auto body = [](const std::string& out) { return out.substr(out.find('\n') + 1); };
    for (const std::size_t length : {100u, 300u}) {
        SCOPED_TRACE(length);
        const fs::path top = dir / std::to_string(length);
        const fs::path folder = deep_folder(top, "sub\\recording.ibt", length);
        fs::create_directories(folder / "sub");
        write_drive_file(DriveSpec{}, folder / "sub" / "recording.ibt");
        const std::string plain = path_to_utf8(folder / "sub" / "recording.ibt");
        ASSERT_GE(plain.size(), length);
        const RunOutput expected = run_qel({"laps", plain});
        ASSERT_EQ(expected.exit_code, 0) << run_text(expected);

        for (const std::string& spelling :
             {plain + ".", plain + ". .", path_to_utf8(folder / "sub.") + "\\recording.ibt"}) {
            const RunOutput laps = run_qel({"laps", spelling});
            EXPECT_EQ(laps.exit_code, 0) << spelling << "\n" << run_text(laps);
            EXPECT_EQ(body(laps.out), body(expected.out)) << spelling;
        }

        // A relative folder with a trailing separator, from the test's folder.
        test::RunOptions options;
        options.cwd = path_to_utf8(dir.path());
        const std::string relative =
            path_to_utf8((folder / "sub").lexically_relative(dir.path())) + "\\";
        const fs::path library = top / "library";
        const RunOutput imported =
            run_qel(options, {"library", "import", "--library", path_to_utf8(library), relative});
        EXPECT_EQ(imported.exit_code, 0) << relative << "\n" << run_text(imported);
        EXPECT_EQ(imported.out.rfind("imported: ", 0), 0u) << imported.out;
        EXPECT_NE(imported.out.find("recording.ibt"), std::string::npos) << imported.out;
        EXPECT_GT(lap_files(library), 0u);
    }
#endif
}

TEST(LongPaths, QelExeManifestDeclaresLongPathAwareness) {
#ifndef _WIN32
    GTEST_SKIP() << "application manifests are resources of Windows programs only";
#else
    // qel.exe loaded as data only: its resources, none of its code.
    const std::wstring exe = win32::wide_from_utf8(QEL_BINARY);
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "cannot load " << QEL_BINARY;
    std::string manifest;
    // Resource 1 of type RT_MANIFEST (24): the manifest of a program.
    if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (const void* bytes = ::LockResource(::LoadResource(module, found)))
            manifest.assign(static_cast<const char*>(bytes), ::SizeofResource(module, found));
    }
    ::FreeLibrary(module);
    ASSERT_FALSE(manifest.empty()) << "qel.exe has no manifest";
    EXPECT_NE(manifest.find("WindowsSettings\">true</longPathAware>"), std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
#endif
}

}  // namespace
}  // namespace qel
