// A folder or a device where a recording is wanted, seen from outside: the
// built qel says "is a folder" and "not a regular file" on both systems, and
// the import says "is not a file", in English and Polish. Windows devices
// are NUL and the reserved names (con.ibt) in a folder, even where a file of
// that name exists; on POSIX the null device and a link to it in a folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "platform/path_text.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"
#include "support/special_files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

struct Lang {
    Language language;
    test::EnvOverrides env;
    std::string error;  // the prefix of an error line
};
const Lang k_languages[] = {{Language::En, {}, "error: "},
                            {Language::Pl, test::k_polish, "błąd: "}};

// The devices of this system; those in `folder` are made there as files
// (Windows) or links (POSIX), and live as long as this.
struct Devices {
    explicit Devices(const fs::path& folder);
    std::vector<fs::path> paths;
#ifdef _WIN32
    test::DeviceNamedFile nul, con;
#endif
};

#ifdef _WIN32
Devices::Devices(const fs::path& folder)
    : paths{"NUL", folder / "NUL.ibt", folder / "con.ibt"},
      nul(folder / "NUL.ibt"),
      con(folder / "con.ibt") {
    EXPECT_TRUE(nul.made() && con.made());
}
#else
Devices::Devices(const fs::path& folder) : paths{"/dev/null"} {
    if (test::make_symlink("/dev/null", folder / "null.ibt")) paths.push_back(folder / "null.ibt");
}
#endif

TEST(NotARecording, FolderAndDeviceAreToldByTheReader) {
    TempDir dir;
    struct Case {
        fs::path path;
        OsErrorKind kind;
    };
    std::vector<Case> cases{{dir.path(), OsErrorKind::IsAFolder}};
    const Devices devices(dir.path());
    for (const fs::path& device : devices.paths)
        cases.push_back({device, OsErrorKind::NotARegularFile});
    for (const Case& c : cases) {
        const std::string shown = path_to_utf8(c.path);
        for (const Lang& lang : k_languages) {
            SCOPED_TRACE(shown + (lang.language == Language::Pl ? " pl" : " en"));
            const std::string cause = OsError::of_kind(c.kind).message_in(lang.language);
            const std::string read = lang.language == Language::Pl
                                         ? "nie można odczytać pliku " + shown + ": " + cause
                                         : "cannot read file " + shown + ": " + cause;
            const RunOutput info = run_qel({"info", shown}, lang.env);
            EXPECT_EQ(info.exit_code, 1) << test::run_text(info);
            EXPECT_EQ(info.err, lang.error + read + "\n");

            const RunOutput laps = run_qel({"laps", shown}, lang.env);
            EXPECT_EQ(laps.exit_code, 1) << test::run_text(laps);
            const std::string file = lang.language == Language::Pl ? "plik " : "file ";
            const std::string summary = lang.language == Language::Pl
                                            ? "nie udało się przetworzyć 1 z 1 plików"
                                            : "failed to process 1 of 1 files";
            EXPECT_EQ(laps.err, lang.error + file + shown + ": " + read + "\n" + lang.error +
                                    summary + "\n");
        }
    }
    const OsError not_regular = OsError::of_kind(OsErrorKind::NotARegularFile);
    EXPECT_EQ(not_regular.message_in(Language::En), "not a regular file");
    EXPECT_EQ(not_regular.message_in(Language::Pl), "nie jest zwykłym plikiem");
}

TEST(NotARecording, DeviceIsNotAFileToImportAndIsLeftOutOfAFolder) {
    TempDir dir;
    const fs::path lib = dir / "lib";
    const fs::path tel = dir / "tel";
    fs::create_directories(tel);
    write_drive_file(DriveSpec{}, tel / "good.ibt");
    const Devices devices(tel);
    for (const fs::path& device : devices.paths) {
        const std::string shown = path_to_utf8(device);
        for (const Lang& lang : k_languages) {
            SCOPED_TRACE(shown + (lang.language == Language::Pl ? " pl" : " en"));
            const RunOutput r =
                run_qel({"library", "import", "--library", path_to_utf8(lib), shown}, lang.env);
            EXPECT_EQ(r.exit_code, 1) << test::run_text(r);
            EXPECT_EQ(r.err, lang.language == Language::Pl
                                 ? "błąd: " + shown + ": " + shown +
                                       " nie jest plikiem\nbłąd: nie udało się zaimportować 1 "
                                       "z 1 ścieżek\n"
                                 : "error: " + shown + ": " + shown +
                                       " is not a file\nerror: failed to import 1 of 1 paths\n");
        }
    }
    // In a folder search the devices are passed over without a word.
    const RunOutput r = run_qel({"library", "import", "--library", path_to_utf8(lib),
                                 path_to_utf8(tel)});
    EXPECT_EQ(r.exit_code, 0) << test::run_text(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("imported: " + path_to_utf8(tel / "good.ibt"), 0), 0u) << r.out;
}

}  // namespace
}  // namespace qel
