// A folder where the library's index.lock or index.json should be, seen from
// outside: every command that meets it ends with exit code 1 and its usual
// error line whose cause says "is a folder" (qel.exe too, where the system
// says "access denied"), in English and Polish, and the library folder is
// left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/path_text.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

using test::k_polish;

// Every entry under `root` by its path relative to it: a file by its bytes,
// a folder by a mark no file content here has.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = path_to_utf8(fs::relative(entry.path(), root));
        entries[name] = entry.is_directory() ? "<folder>" : test::read_text(entry.path());
    }
    return entries;
}

// `text` with every "{name}" replaced by its value.
std::string filled(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
        const std::string mark = "{" + name + "}";
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

struct Case {
    const char* replaced;  // the library file that is a folder
    std::vector<std::string> args;
    // Standard error, with {rec} (the imported recording), {new} (one not
    // yet imported), {path} (the folder) and {cause}.
    std::string en;
    std::string pl;
};

// The commands that take the lock, then those that read or write index.json.
const Case k_cases[] = {
    {"index.lock",
     {"import", "{new}"},
     "error: {new}: cannot acquire lock {path}: {cause}\nerror: failed to import 1 of 1 paths\n",
     "błąd: {new}: nie można założyć blokady {path}: {cause}\n"
     "błąd: nie udało się zaimportować 1 z 1 ścieżek\n"},
    {"index.lock",
     {"rebuild"},
     "error: cannot acquire lock {path}: {cause}\n",
     "błąd: nie można założyć blokady {path}: {cause}\n"},
    {"index.lock",
     {"remove", "{rec}"},
     "error: {rec}: cannot acquire lock {path}: {cause}\nerror: failed to remove 1 of 1 sources\n",
     "błąd: {rec}: nie można założyć blokady {path}: {cause}\n"
     "błąd: nie udało się usunąć 1 z 1 źródeł\n"},
    {"index.lock",
     {"remove", "--exclude", "{rec}"},
     "error: {rec}: cannot acquire lock {path}: {cause}\nerror: failed to remove 1 of 1 sources\n",
     "błąd: {rec}: nie można założyć blokady {path}: {cause}\n"
     "błąd: nie udało się usunąć 1 z 1 źródeł\n"},
    {"index.lock",
     {"include", "{rec}"},
     "error: {rec}: cannot acquire lock {path}: {cause}\n"
     "error: failed to lift the exclusion for 1 of 1 paths\n",
     "błąd: {rec}: nie można założyć blokady {path}: {cause}\n"
     "błąd: nie udało się zdjąć wykluczenia dla 1 z 1 ścieżek\n"},
    {"index.json",
     {"rebuild"},
     "error: cannot write {path}: {cause}\n",
     "błąd: nie można zapisać {path}: {cause}\n"},
    {"index.json",
     {"import", "{new}"},
     "error: cannot read {path}: {cause}\n",
     "błąd: nie można odczytać {path}: {cause}\n"},
    {"index.json",
     {"list"},
     "error: cannot read {path}: {cause}\n",
     "błąd: nie można odczytać {path}: {cause}\n"},
    {"index.json",
     {"show", "1"},
     "error: cannot read {path}: {cause}\n",
     "błąd: nie można odczytać {path}: {cause}\n"},
    {"index.json",
     {"remove", "{rec}"},
     "error: cannot read {path}: {cause}\n",
     "błąd: nie można odczytać {path}: {cause}\n"},
    {"index.json",
     {"remove", "--exclude", "{rec}"},
     "error: cannot read {path}: {cause}\n",
     "błąd: nie można odczytać {path}: {cause}\n"},
    {"index.json",
     {"include", "{rec}"},
     "error: cannot read {path}: {cause}\n",
     "błąd: nie można odczytać {path}: {cause}\n"},
};

TEST(LibraryFolderInFilePlace, LockAndIndexFoldersAreToldAsFoldersAndNothingChanges) {
    for (const char* replaced : {"index.lock", "index.json"}) {
        SCOPED_TRACE(replaced);
        // A library of one imported recording whose file `replaced` is then
        // an empty folder, and another recording beside it.
        TempDir dir;
        const fs::path root = dir / "lib";
        const fs::path recording = dir / "race.ibt";
        write_drive_file(DriveSpec{}, recording);
        DriveSpec later;
        later.start_unix += 86'400;
        write_drive_file(later, dir / "new.ibt");
        const std::string rec = path_to_utf8(recording);
        const std::string new_rec = path_to_utf8(dir / "new.ibt");
        const RunOutput imported =
            run_qel({"library", "import", "--library", path_to_utf8(root), rec});
        ASSERT_EQ(imported.exit_code, 0) << test::run_text(imported);
        const fs::path path = root / replaced;
        ASSERT_TRUE(fs::remove(path));
        fs::create_directory(path);
        const auto before = snapshot(dir.path());

        for (const Case& c : k_cases) {
            if (std::string(c.replaced) != replaced) continue;
            std::vector<std::string> args{"library", c.args[0], "--library", path_to_utf8(root)};
            for (std::size_t i = 1; i < c.args.size(); ++i)
                args.push_back(filled(c.args[i], {{"rec", rec}, {"new", new_rec}}));
            for (const Language language : {Language::En, Language::Pl}) {
                SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") +
                             (language == Language::Pl ? " pl" : " en"));
                const std::string cause =
                    OsError::of_kind(OsErrorKind::IsAFolder).message_in(language);
                const RunOutput r =
                    run_qel(args, language == Language::Pl ? k_polish : test::EnvOverrides{});
                EXPECT_EQ(r.exit_code, 1) << test::run_text(r);
                EXPECT_EQ(r.err, filled(language == Language::Pl ? c.pl : c.en,
                                        {{"rec", rec},
                                         {"new", new_rec},
                                         {"path", path_to_utf8(path)},
                                         {"cause", cause}}));
                EXPECT_EQ(snapshot(dir.path()), before);
            }
        }
    }
}

}  // namespace
}  // namespace qel
