// `qel library import` seen from outside: its report lines and summary, the
// expansion of its arguments with their error texts, exclusions, and real
// processes importing at the same time or waiting for a held lock.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/lap_file.h"
#include "library/lap_id.h"
#include "platform/path_text.h"
#include "support/child_process.h"
#include "support/drive.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/run_qel.h"
#include "support/special_files.h"
#include "telemetry/ibt_file.h"
#include "telemetry/session_summary.h"
#include "telemetry/session_yaml.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;

using test::k_polish;

using test::read_text;

using test::run_text;

// A small recording of its own: 10 Hz, an out lap, `laps` laps of 60 s and a
// partial one.
void write_recording(const fs::path& path, std::int64_t start_unix, std::size_t laps = 2) {
    // At 10 Hz with every pace set to 60 s, the laps have equal length; with the default of two
    // laps, these tests count four laps per recording: the out lap, two full laps and the partial
    // one.
    DriveSpec spec;
    spec.tick_rate = 10;
    spec.start_unix = start_unix;
    spec.lap_times_s.assign(laps, 60.0);
    spec.first_lap_pace_s = 60.0;
    spec.last_lap_pace_s = 60.0;
    // Creating the parent first lets callers name nested folders such as "Łódź" or "F/sub" without
    // making them beforehand.
    fs::create_directories(path.parent_path());
    write_drive_file(spec, path);
}

// Gives an empty string when the file cannot be opened; otherwise it rebuilds the session info
// from the YAML session text and the header values, and takes its recording id, the value that
// settings.json exclusions name.
std::string recording_id_of(const fs::path& ibt) {
    auto file = open_ibt(ibt);
    if (!file) return {};
    return recording_id(build_session_info(parse_session_yaml(file->session_info_text),
                                           session_header_values(*file)));
}

// std::getline stops at the end, so a trailing newline adds no empty last element and an empty
// text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::size_t lap_files(const fs::path& lib) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(lib / "laps")) {
        if (e.path().extension() == ".tmp") ADD_FAILURE() << "left behind: " << e.path();
        if (e.path().extension() != ".lap") continue;
        EXPECT_TRUE(read_lap_file(e.path()).ok()) << e.path();
        ++n;
    }
    return n;
}

// A recording in a folder with Polish letters: the name reaches the program
// whole (on Windows through the wide command line) and comes back whole.
TEST(LibraryImport, NonAsciiPathThroughInfoLapsAndImport) {
    TempDir dir;
    const fs::path rec = dir / "Łódź" / path_from_utf8("okrążenie.ibt");
    write_recording(rec, 1700004000);
    // The UTF-8 spelling is what the program receives, and each command below must echo it back
    // unchanged.
    const std::string text = path_to_utf8(rec);

    const RunOutput info = run_qel({"info", text});
    EXPECT_EQ(info.exit_code, 0) << run_text(info);
    // rfind(prefix, 0) == 0 is a starts-with test, used throughout this file.
    EXPECT_EQ(info.out.rfind("File:", 0), 0u) << info.out;
    EXPECT_NE(info.out.find(text), std::string::npos) << info.out;

    const RunOutput laps = run_qel({"laps", text});
    EXPECT_EQ(laps.exit_code, 0) << run_text(laps);
    EXPECT_EQ(laps.out.rfind("File: " + text + "\n", 0), 0u) << laps.out;

    const fs::path lib = dir / "biblioteka";
    const RunOutput imported = run_qel({"library", "import", "--library", lib.string(), text});
    EXPECT_EQ(imported.exit_code, 0) << run_text(imported);
    EXPECT_EQ(imported.out.rfind("imported: " + text, 0), 0u) << imported.out;
    // One default recording gives four laps, so four .lap files must be on disk.
    EXPECT_EQ(lap_files(lib), 4u);
    const RunOutput listed = run_qel({"library", "list", "--library", lib.string()});
    EXPECT_EQ(listed.exit_code, 0) << run_text(listed);
    EXPECT_NE(listed.out.find("okrążenie.ibt"), std::string::npos) << listed.out;
}

TEST(LibraryImport, OneLinePerFileInPathOrderThenUnchanged) {
    TempDir dir;
    const fs::path lib = dir / "lib";
    // Recording r0, r1 and r2 get 1, 2 and 3 laps and start one second apart.
    for (int i = 0; i < 3; ++i)
        write_recording(dir / "tel" / ("r" + std::to_string(i) + ".ibt"), 1700000000 + i, 1 + i);
    const RunOutput r =
        run_qel({"library", "import", "--library", lib.string(), (dir / "tel").string()});
    ASSERT_EQ(r.exit_code, 0) << run_text(r);
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    // Three file lines in path order, then the summary line.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    unsigned long total = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string head =
            "imported: " + (dir / "tel" / ("r" + std::to_string(i) + ".ibt")).string() + " \u2014 ";
        ASSERT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
        unsigned long k = 0;
        // sscanf returns 1 only when a number follows the em dash, and that number is the file's
        // lap count.
        ASSERT_EQ(std::sscanf(lines[i].c_str() + head.size(), "%lu laps", &k), 1);
        total += k;
    }
    // The summary total must equal the sum of the per-file counts, and lap_files then checks that
    // the disk agrees.
    EXPECT_EQ(lines[3], "Library: " + lib.string() + " \u2014 " + std::to_string(total) +
                            " laps from 3 files");
    EXPECT_EQ(lap_files(lib), total);

    // The snapshot is taken before the second run, which must report each file unchanged and leave
    // index.json byte-identical.
    const std::string index = read_text(lib / "index.json");
    const RunOutput again =
        run_qel({"library", "import", "--library", lib.string(), (dir / "tel").string()});
    ASSERT_EQ(again.exit_code, 0) << run_text(again);
    for (const std::string& line : lines_of(again.out)) {
        if (line.rfind("Library: ", 0) != 0) {
            EXPECT_EQ(line.rfind("unchanged: ", 0), 0u) << line;
        }
    }
    EXPECT_EQ(read_text(lib / "index.json"), index);
}

TEST(LibraryImport, PatternsFoldersAndArgumentErrors) {
    TempDir dir;
    const fs::path lib = dir / "lib";
    const fs::path d = dir / "D";
    write_recording(d / "A.IBT", 1700000100);
    write_recording(d / "race1.ibt", 1700000200);
    write_recording(d / "RACE2.IBT", 1700000300);
    write_recording(d / "race10.ibt", 1700000400);
    write_recording(dir / "F" / "sub" / "deep.ibt", 1700000500);
    // The folder exists and has a subfolder but holds no recording, which gives the "contains no
    // .ibt files" error rather than "does not exist".
    fs::create_directories(dir / "empty" / "sub");

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;  // reported, in order
        std::string err;
    };
    // "*.IBT" must match the lower-case .ibt files too, and results come in byte order, upper case
    // first. "race?.ibt" matches one character, so race10.ibt is left out. F is searched into its
    // subfolder. In the last case, one bad path among three fails only that path.
    const std::vector<Case> cases = {
        {{(d / "*.IBT").string()}, {"A.IBT", "RACE2.IBT", "race1.ibt", "race10.ibt"}, ""},
        {{(d / "race?.ibt").string()}, {"RACE2.IBT", "race1.ibt"}, ""},
        {{(dir / "F").string()}, {"deep.ibt"}, ""},
        {{(d / "*.txt").string()},
         {},
         "error: " + (d / "*.txt").string() + ": pattern " + (d / "*.txt").string() +
             " matches no .ibt file\nerror: failed to import 1 of 1 paths\n"},
        {{(dir / "gone").string()},
         {},
         "error: " + (dir / "gone").string() + ": path " + (dir / "gone").string() +
             " does not exist\nerror: failed to import 1 of 1 paths\n"},
        {{(dir / "empty").string()},
         {},
         "error: " + (dir / "empty").string() + ": folder " + (dir / "empty").string() +
             " contains no .ibt files\nerror: failed to import 1 of 1 paths\n"},
        {{(d / "A.IBT").string(), (dir / "gone").string(), (d / "race1.ibt").string()},
         {"A.IBT", "race1.ibt"},
         "error: " + (dir / "gone").string() + ": path " + (dir / "gone").string() +
             " does not exist\nerror: failed to import 1 of 3 paths\n"},
    };
    // All cases share one library, so files imported by an earlier case come back as unchanged;
    // only the file names after the status word are compared, so that does not matter.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"library", "import", "--library", lib.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunOutput r = run_qel(args);
        SCOPED_TRACE(c.args.front());
        // Exit code 1 is expected exactly when some error text is expected.
        EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1) << run_text(r);
        EXPECT_EQ(r.err, c.err);
        const auto lines = lines_of(r.out);
        // The extra line is the summary, which is printed even when every path failed.
        ASSERT_EQ(lines.size(), c.files.size() + 1) << r.out;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            // A report line reads "status: path — N laps"; the path is cut out between the first
            // ": " and the em dash, and only its file name is compared.
            const std::size_t colon = lines[i].find(": ");
            ASSERT_NE(colon, std::string::npos);
            EXPECT_EQ(fs::path(lines[i].substr(colon + 2, lines[i].find(" \u2014 ") - colon - 2))
                          .filename(),
                      c.files[i])
                << lines[i];
        }
        EXPECT_EQ(lines.back().rfind("Library: ", 0), 0u);
    }
}

TEST(LibraryImport, FoundExcludedIsSkippedNamedIsImportedAndLifted) {
    TempDir dir;
    const fs::path lib = dir / "lib";
    const fs::path rec = dir / "tel" / "rec.ibt";
    write_recording(rec, 1700000600);
    // The exclusion below names this recording id but a different path, so the file can only be
    // matched by its recording id.
    const std::string id = recording_id_of(rec);
    fs::create_directories(lib);
    std::ofstream(lib / "settings.json", std::ios::binary)
        << R"({"excluded": [{"recording": ")" << id
        << R"(", "path": "/elsewhere.ibt", "label": "L", "excluded_unix": 1}]})";

    // Found through its folder, the excluded file is skipped with a hint, and the run still exits
    // 0 with zero laps.
    const RunOutput found =
        run_qel({"library", "import", "--library", lib.string(), (dir / "tel").string()});
    EXPECT_EQ(found.exit_code, 0) << run_text(found);
    EXPECT_EQ(found.out, "skipped (excluded): " + rec.string() +
                             "\n  the recording is excluded; importing the file itself or `qel "
                             "library include` lifts the exclusion\nLibrary: " +
                             lib.string() + " \u2014 0 laps from 0 files\n");

    // Named directly, the same file is imported, and the exclusion is removed from settings.json.
    const RunOutput named = run_qel({"library", "import", "--library", lib.string(), rec.string()});
    EXPECT_EQ(named.exit_code, 0) << run_text(named);
    const auto lines = lines_of(named.out);
    // The lines are the imported line, the indented note about the lifted exclusion, and the
    // summary.
    ASSERT_EQ(lines.size(), 3u) << named.out;
    EXPECT_EQ(lines[0].rfind("imported: " + rec.string(), 0), 0u);
    EXPECT_EQ(lines[1],
              "  the exclusion of this recording was lifted; automatic import will accept it "
              "again");
    EXPECT_EQ(read_text(lib / "settings.json").find(id), std::string::npos);
}

TEST(LibraryImport, UnreadableSettingsExplainOnceAndUpdatedShowsItsCounts) {
    TempDir dir;
    const fs::path lib = dir / "lib";
    const fs::path tel = dir / "tel";
    write_recording(tel / "a.ibt", 1700000700);
    write_recording(tel / "b.ibt", 1700000800);
    fs::create_directories(lib);
    // A lone "{" is JSON that cannot be parsed, so the exclusion list cannot be read.
    std::ofstream(lib / "settings.json", std::ios::binary) << "{";

    const RunOutput r = run_qel({"library", "import", "--library", lib.string(), tel.string()});
    EXPECT_EQ(r.exit_code, 0) << run_text(r);
    // Every file found through the folder is skipped, since the exclusions are unknown, yet the
    // run exits 0.
    EXPECT_EQ(r.out, "skipped: " + (tel / "a.ibt").string() +
                         "\nskipped: " + (tel / "b.ibt").string() + "\nLibrary: " + lib.string() +
                         " \u2014 0 laps from 0 files\n");
    const auto warnings = lines_of(r.err);
    ASSERT_EQ(warnings.size(), 1u) << r.err;
    // Only the prefix is compared because the reason text follows it; one line in total shows the
    // warning is given once, not once per file.
    EXPECT_EQ(warnings[0].rfind("warning: cannot read the exclusion list (", 0), 0u);

    // Named, the same file imports; rewritten with more laps it is updated.
    fs::remove(lib / "settings.json");
    const std::string a = (tel / "a.ibt").string();
    // The first import stores a.ibt with its default two laps, which is four laps in the library.
    ASSERT_EQ(run_qel({"library", "import", "--library", lib.string(), a}).exit_code, 0);
    // Rewritten with the same start time but four laps, the file holds 6 laps. The expected line
    // counts them as 2 new, 4 kept and 0 removed, reported as updated rather than as a new
    // recording.
    write_recording(tel / "a.ibt", 1700000700, 4);
    const RunOutput updated =
        run_qel({"library", "import", "--library", lib.string(), a}, k_polish);
    EXPECT_EQ(updated.exit_code, 0) << run_text(updated);
    EXPECT_EQ(lines_of(updated.out)[0],
              "zaktualizowano: " + a + " \u2014 6 okrążeń (nowe 2, zachowane 4, usunięte 0)");
}

// Starts a program without waiting for it; its output is discarded.
#ifdef _WIN32
using Spawned = std::unique_ptr<test::ChildProcess>;
// The first element is the program, and the rest become its arguments.
Spawned spawn(const std::vector<std::string>& argv) {
    return std::make_unique<test::ChildProcess>(
        argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
}

int wait_exit(Spawned& child) { return child->wait(); }
#else
using Spawned = pid_t;
pid_t spawn(const std::vector<std::string>& argv) {
    // The child sends stdout and stderr to /dev/null. execv does not search PATH, so argv[0] must
    // be a full path, as QEL_BINARY and /usr/bin/flock are. If the exec fails, _exit(127) ends the
    // child without running the test framework's exit handlers.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        // execv takes non-const char pointers; the strings in argv outlive the call because the
        // exec replaces the process or _exit follows.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives its status; death by a signal gives 128 plus the signal number, so
    // SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Eight recordings give the two concurrent imports room to overlap. The result must match a single
// import into a fresh folder: a byte-equal index.json and the same number of lap files.
TEST(LibraryImport, TwoProcessesImportingOneFolderEqualOneImport) {
    TempDir dir;
    for (int i = 0; i < 8; ++i)
        write_recording(dir / "tel" / ("r" + std::to_string(i) + ".ibt"), 1700001000 + i);
    const std::string tel = (dir / "tel").string();
    const std::string lib = (dir / "lib").string();
    Spawned a = spawn({QEL_BINARY, "library", "import", "--library", lib, tel});
    Spawned b = spawn({QEL_BINARY, "library", "import", "--library", lib, tel});
    EXPECT_EQ(wait_exit(a), 0);
    EXPECT_EQ(wait_exit(b), 0);
    const RunOutput clean =
        run_qel({"library", "import", "--library", (dir / "clean").string(), tel});
    ASSERT_EQ(clean.exit_code, 0);
    EXPECT_EQ(read_text(dir / "lib" / "index.json"), read_text(dir / "clean" / "index.json"));
    EXPECT_EQ(lap_files(dir / "lib"), lap_files(dir / "clean"));
}

TEST(LibraryImport, LockHeldByFlockFailsEveryFileOfTheBatch) {
#ifndef _WIN32
    // The POSIX branch needs the flock(1) program to hold the lock from another process.
    if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "flock(1) is not installed";
#endif
    TempDir dir;
    const fs::path lib = dir / "lib";
    write_recording(dir / "tel" / "a.ibt", 1700002000);
    // This first import creates the library, its index and its lock file, so a.ibt is already
    // stored when the lock is taken.
    ASSERT_EQ(
        run_qel({"library", "import", "--library", lib.string(), (dir / "tel").string()}).exit_code,
        0);
    // The later check that index.json still equals this snapshot shows the locked batch wrote
    // nothing.
    const std::string index = read_text(lib / "index.json");
    write_recording(dir / "tel" / "b.ibt", 1700002100);
    write_recording(dir / "tel" / "c.ibt", 1700002200);

#ifdef _WIN32
    // No flock(1): another test process holds the byte-range lock.
    test::LockHolderProcess holder(lib);
    ASSERT_TRUE(holder.held());
#else
    // Held until killed below, after the import has given up.
    const pid_t holder = spawn({"/usr/bin/flock", (lib / "index.lock").string(), "sleep", "3600"});
    // Wait until flock holds the lock.
    const auto deadline = std::chrono::steady_clock::now() + test::k_hang_limit;
    bool busy = false;
    while (!busy && std::chrono::steady_clock::now() < deadline) {
        // Probe: a non-blocking exclusive flock fails while another process holds the lock. A
        // successful probe is undone at once so the test itself never holds the lock.
        const int fd = open((lib / "index.lock").c_str(), O_RDWR);
        busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!busy) flock(fd, LOCK_UN);
        close(fd);
        // Retry every 10 ms until the holder has the lock or k_hang_limit runs out.
        if (!busy) usleep(10000);
    }
    EXPECT_TRUE(busy) << "flock never took the lock";
#endif
    // The import runs while the lock is held, so both paths must wait and then fail.
    const RunOutput r =
        run_qel({"library", "import", "--library", lib.string(), (dir / "tel" / "b.ibt").string(),
                 (dir / "tel" / "c.ibt").string()});
#ifdef _WIN32
    holder.kill();
    holder.release();
#else
    // The holder is killed and reaped only after the import has returned, so the lock stays held
    // for its whole wait.
    kill(holder, SIGKILL);
    wait_exit(holder);
#endif
    EXPECT_EQ(r.exit_code, 1) << run_text(r);
    // Each path gets its own identical busy-lock error line before the batch summary; exit code 1
    // and the unchanged index show nothing was imported.
    const std::string locked = "the library is busy in another process: lock " +
                               (lib / "index.lock").string() + " was not released within 10 s";
    EXPECT_EQ(r.err, "error: " + (dir / "tel" / "b.ibt").string() + ": " + locked +
                         "\nerror: " + (dir / "tel" / "c.ibt").string() + ": " + locked +
                         "\nerror: failed to import 2 of 2 paths\n");
    EXPECT_EQ(read_text(lib / "index.json"), index);
    // Called only for its checks: no .tmp file is left behind and every .lap file still reads
    // back.
    lap_files(lib);
}

// A library folder right below a drive root, named verbatim, was refused
// ("Invalid name"): the walk up to its parents took "\\?\X:" for one.
TEST(LibraryImport, NewLibraryRightBelowAVerbatimDriveRootIsMade) {
    TempDir dir;
    const fs::path rec = dir / "rec.ibt";
    write_recording(rec, 1700005000);
    const fs::path root = dir / "root";
    fs::create_directory(root);
    // Maps the folder to a drive letter; where that cannot be done, the test is skipped with the
    // reason.
    const test::MappedDrive drive(root);
    if (!drive.made()) GTEST_SKIP() << drive.why();
    const std::string x = drive.drive();
    // Each library is spelled through the drive letter: verbatim "\\?\", verbatim with a parent
    // that must also be made, device "\\.\", and plain. The made field is the same folder reached
    // through the temporary folder.
    const struct {
        std::string library;
        fs::path made;  // the same folder through the temporary folder
    } cases[] = {
        {"\\\\?\\" + x + "\\newlib", root / "newlib"},
        {"\\\\?\\" + x + "\\newlib2\\sub", root / "newlib2" / "sub"},
        {"\\\\.\\" + x + "\\newlib3", root / "newlib3"},
        {x + "\\newlib4", root / "newlib4"},
    };
    for (const auto& c : cases) {
        const RunOutput imported =
            run_qel({"library", "import", "--library", c.library, path_to_utf8(rec)});
        EXPECT_EQ(imported.exit_code, 0) << c.library << "\n" << run_text(imported);
        // The new library's index must exist where expected and name the recording.
        EXPECT_NE(read_text(c.made / "index.json").find("rec.ibt"), std::string::npos) << c.library;
    }
}

TEST(LibraryImport, VerbatimAndDevicePrefixesNameOneRecording) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX paths have no verbatim or device prefix";
#else
    TempDir dir;
    fs::path rec = dir / "d" / "rec.ibt";
    write_recording(rec, 1700005000);
    // make_preferred turns separators into backslashes, so the "\\?\" and "\\.\" prefixes sit in
    // front of a native path.
    const std::string plain = path_to_utf8(rec.make_preferred());
    ASSERT_TRUE(rec.is_absolute()) << plain;
    // Imported by one spelling, imported again and removed by another.
    const struct {
        std::string first, again, removed;
    } cases[] = {
        {plain, "\\\\?\\" + plain, "\\\\?\\" + plain},
        {"\\\\.\\" + plain, plain, plain},
        {"\\\\?\\" + plain, "\\\\.\\" + plain, plain},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.again);
        // A separate library per case keeps one case's stored spelling from affecting the next.
        const fs::path lib_dir = dir / ("lib" + std::to_string(n++));
        const std::string lib = path_to_utf8(lib_dir);
        const RunOutput first = run_qel({"library", "import", "--library", lib, c.first});
        ASSERT_EQ(first.exit_code, 0) << run_text(first);
        EXPECT_EQ(first.out.rfind("imported: " + c.first + " \u2014 4 laps\n", 0), 0u) << first.out;
        const RunOutput again = run_qel({"library", "import", "--library", lib, c.again});
        ASSERT_EQ(again.exit_code, 0) << run_text(again);
        // The second spelling must be recognised as the same source, reported unchanged, with
        // still one file and four laps.
        EXPECT_EQ(again.out, "unchanged: " + c.again + " \u2014 4 laps\nLibrary: " + lib +
                                 " \u2014 4 laps from 1 file\n");
        const RunOutput removed = run_qel({"library", "remove", "--library", lib, c.removed});
        ASSERT_EQ(removed.exit_code, 0) << run_text(removed);
        // The removal report shows the path as it was first imported (c.first), whatever spelling
        // removed it.
        EXPECT_EQ(removed.out, c.first + ": removed \u2014 4 laps\nLibrary: " + lib +
                                   " \u2014 0 laps from 0 files\n");
        EXPECT_EQ(lap_files(lib_dir), 0u);
    }
#endif
}

// Two recordings of two laps each in one folder, whose names differ only in
// letter case.
struct CaseTwins {
    // Each instance owns its own temporary folder, and the two twin paths differ only in the first
    // letter's case.
    TempDir dir;
    fs::path lib = dir / "lib";
    fs::path tel = dir / "tel";
    std::string upper = (tel / "Case.ibt").string();
    std::string lower = (tel / "case.ibt").string();
    // False when the folder ignores letter case and so holds one file.
    bool write(std::int64_t upper_start, std::int64_t lower_start) {
        write_recording(tel / "Case.ibt", upper_start, 2);
        write_recording(tel / "case.ibt", lower_start, 2);
        // Exactly two entries in tel means the file system kept both names apart.
        return std::distance(fs::directory_iterator(tel), fs::directory_iterator()) == 2;
    }
};
constexpr const char* k_one_file =
    "the folder ignores letter case (as under Wine): Case.ibt and case.ibt are one file";

// The expected texts have the upper-case name, first in byte order, imported and the lower-case
// one reported as an error. The run exits 1, yet the summary still counts the four stored laps.
TEST(LibraryImport, TwoFilesDifferingOnlyInCaseImportOneAndReportTheOther) {
    CaseTwins twins;
    if (!twins.write(1700006000, 1700007000)) GTEST_SKIP() << k_one_file;
    const fs::path& lib = twins.lib;
    const fs::path& tel = twins.tel;
    const std::string& upper = twins.upper;
    const std::string& lower = twins.lower;
    const std::string error = "error: " + lower + ": " + lower +
                              " has the same path, up to letter case, as " + upper +
                              ", which is another file\nerror: failed to import 1 of 2 paths\n";
    const std::string summary = "Library: " + lib.string() + " \u2014 4 laps from 1 file\n";

    const RunOutput first = run_qel({"library", "import", "--library", lib.string(), tel.string()});
    EXPECT_EQ(first.exit_code, 1) << run_text(first);
    EXPECT_EQ(first.out, "imported: " + upper + " \u2014 4 laps\n" + summary);
    EXPECT_EQ(first.err, error);
    // The index and the listing are captured after the first run so the second run can be checked
    // to change neither.
    const std::string index = read_text(lib / "index.json");
    const RunOutput listed = run_qel({"library", "list", "--library", lib.string()});
    ASSERT_EQ(listed.exit_code, 0) << run_text(listed);

    // Again: the same report, and nothing in the library changes.
    const RunOutput again = run_qel({"library", "import", "--library", lib.string(), tel.string()});
    EXPECT_EQ(again.exit_code, 1) << run_text(again);
    EXPECT_EQ(again.out, "unchanged: " + upper + " \u2014 4 laps\n" + summary);
    EXPECT_EQ(again.err, error);
    EXPECT_EQ(read_text(lib / "index.json"), index);
    EXPECT_EQ(run_qel({"library", "list", "--library", lib.string()}).out, listed.out);
    EXPECT_EQ(lap_files(lib), 4u);
}

// Only the upper-case twin's recording id is excluded.
TEST(LibraryImport, ExcludedTwinStaysExcludedAtEveryImport) {
    CaseTwins twins;
    if (!twins.write(1700008000, 1700009000)) GTEST_SKIP() << k_one_file;
    const fs::path& lib = twins.lib;
    const fs::path& tel = twins.tel;
    const std::string& upper = twins.upper;
    const std::string& lower = twins.lower;
    fs::create_directories(lib);
    std::ofstream(lib / "settings.json", std::ios::binary)
        << R"({"excluded": [{"recording": ")" << recording_id_of(tel / "Case.ibt")
        << R"(", "path": "/elsewhere.ibt", "label": "L", "excluded_unix": 1}]})";
    // The excluded twin is reported as skipped with the hint, and no case-clash error is expected,
    // so the run exits 0.
    const std::string skipped = "skipped (excluded): " + upper +
                                "\n  the recording is excluded; importing the file itself or "
                                "`qel library include` lifts the exclusion\n";
    const std::string summary = "Library: " + lib.string() + " \u2014 4 laps from 1 file\n";

    // The excluded file is skipped every time, beside its twin imported
    // once; after the first import nothing in the library changes.
    std::string index;
    // The first run imports the lower-case twin; the two later runs must find it unchanged.
    for (const char* status : {"imported", "unchanged", "unchanged"}) {
        SCOPED_TRACE(status);
        const RunOutput r = run_qel({"library", "import", "--library", lib.string(), tel.string()});
        EXPECT_EQ(r.exit_code, 0) << run_text(r);
        EXPECT_EQ(r.out, skipped + status + ": " + lower + " \u2014 4 laps\n" + summary);
        EXPECT_EQ(r.err, "");
        const std::string now = read_text(lib / "index.json");
        // The first run's index becomes the reference; it cannot be empty after a successful
        // import.
        if (index.empty()) index = now;
        EXPECT_EQ(now, index);
    }
    // The cache of excluded files still speaks for the excluded file.
    const auto cached = nlohmann::json::parse(index)["excluded_files"];
    ASSERT_EQ(cached.size(), 1u) << index;
    EXPECT_EQ(cached[0]["path"], upper);
    EXPECT_EQ(lap_files(lib), 4u);
}

// The import of a folder whose one recording is good.ibt: found once and
// imported, whatever else the folder holds.
void expect_only_good_imported(const fs::path& dir, const fs::path& tel) {
    const RunOutput r =
        run_qel({"library", "import", "--library", (dir / "lib").string(), tel.string()});
    EXPECT_EQ(r.exit_code, 0) << run_text(r);
    // timed_out must stay false, so a walk that blocks or never ends fails here.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out.rfind("imported: " + (tel / "good.ibt").string(), 0), 0u) << r.out;
    // Searching from the end of the first line checks that good.ibt is not reported a second time,
    // for example as found again through a link.
    EXPECT_EQ(r.out.find("good.ibt", r.out.find('\n')), std::string::npos)
        << "one recording, one line: " << r.out;
}

TEST(LibraryImport, LinkLoopInAFolderDoesNotStopTheImport) {
    TempDir dir;
    const fs::path tel = dir / "tel";
    write_recording(tel / "good.ibt", 1700003000);
    // The link points from inside tel back to tel itself, making a cycle for any walk that follows
    // it.
    const test::FolderLink loop(tel, tel / "loop");
    ASSERT_TRUE(loop.made());
    expect_only_good_imported(dir.path(), tel);
}

TEST(LibraryImport, FifoInAFolderDoesNotStopTheImport) {
    TempDir dir;
    const fs::path tel = dir / "tel";
    write_recording(tel / "good.ibt", 1700003000);
    // The FIFO carries the .ibt extension, so it is a candidate by name.
    if (!test::make_fifo(tel / "x.ibt")) GTEST_SKIP() << "no FIFOs on this system";
    expect_only_good_imported(dir.path(), tel);
}

}  // namespace
}  // namespace qel
