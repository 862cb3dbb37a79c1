// The library subcommands rebuild, excluded and include seen from outside:
// texts, exit codes, what they leave on disk, and include waiting for the
// library lock held by another process.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/lap_id.h"
#include "support/drive.h"
#include "support/hang_limit.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/lap_library.h"
#include "support/lock_holder.h"
#include "support/run_qel.h"
#include "telemetry/ibt_file.h"
#include "telemetry/session_summary.h"
#include "telemetry/session_yaml.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::run_qel;
using test::RunOutput;
using Clock = std::chrono::steady_clock;

using test::k_polish;

using test::read_text;

// Binary mode writes the bytes unchanged. The temporary stream closes at the end of the statement,
// so the file is complete for the next run; write errors are ignored.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

using test::run_text;

// ---- excluded ----------------------------------------------------------------

TEST(LibraryExcluded, MissingLibraryIsAnEmptyListAndStaysMissing) {
    // The library path's parent does not exist either.
    TempDir dir;
    const fs::path missing = dir / "no" / "library";
    const RunOutput r = run_qel({"library", "excluded", "--library", missing.string()});
    EXPECT_EQ(r.exit_code, 0) << run_text(r);
    EXPECT_EQ(r.out, "No excluded recordings (library " + missing.string() + ").\n");
    EXPECT_EQ(r.err, "");
    // Listing exclusions is read-only: it must not create the library folder or its parents.
    EXPECT_FALSE(fs::exists(dir / "no"));

    const RunOutput pl =
        run_qel({"library", "excluded", "--json", "--library", missing.string()}, k_polish);
    EXPECT_EQ(pl.exit_code, 0) << run_text(pl);
    // JSON keys stay the same under Polish. The output uses two-space indentation, a null warning
    // and an empty list.
    EXPECT_EQ(pl.out, "{\n  \"library\": \"" + test::json_escaped(missing.string()) +
                          "\",\n  \"warning\": null,\n  \"excluded\": []\n}\n");
    EXPECT_FALSE(fs::exists(dir / "no"));
}

// Several bad values give a single warning line, with the problems joined by "; ". They are
// ordered by key name with exclusions last, not in file order, and each names the fallback used.
TEST(LibraryExcluded, BadSettingsGiveOneWarningInKeyOrder) {
    TempDir dir;
    const fs::path settings = dir / "settings.json";
    write_text(settings,
               R"({"watch_enabled": "false", "excluded": [5, {"recording": " "}], "theme": "Dark",
                   "grid_step_m": "2"})");
    // Fallbacks: the string "2" is not a number; "Dark" fails because the theme check is
    // case-sensitive; the string "false" is not a boolean; the number 5 and a blank recording id
    // are skipped exclusions.
    const std::string en_warning =
        "warning: settings " + settings.string() +
        ": grid step \"2\" is not a number, using 2; unknown theme \"Dark\" (allowed \"system\", "
        "\"light\", \"dark\"), using \"system\"; watch_enabled \"false\" is neither true nor "
        "false, using true; skipped an invalid exclusion 5; skipped an invalid exclusion "
        "{\"recording\":\" \"}\n";
    const std::string pl_warning =
        "ostrzeżenie: ustawienia " + settings.string() +
        ": krok siatki \"2\" nie jest liczbą, używam 2; nieznany motyw \"Dark\" (dozwolone "
        "\"system\", \"light\", \"dark\"), używam \"system\"; watch_enabled \"false\" nie jest "
        "wartością true ani false, używam true; pominięto niepoprawne wykluczenie 5; pominięto "
        "niepoprawne wykluczenie {\"recording\":\" \"}\n";

    // The warning goes to standard error and the listing still succeeds with exit 0.
    const RunOutput en = run_qel({"library", "excluded", "--library", dir.path().string()});
    EXPECT_EQ(en.exit_code, 0) << run_text(en);
    EXPECT_EQ(en.err, en_warning);
    EXPECT_EQ(en.out, "No excluded recordings (library " + dir.path().string() + ").\n");

    const RunOutput pl =
        run_qel({"library", "excluded", "--library", dir.path().string()}, k_polish);
    EXPECT_EQ(pl.exit_code, 0) << run_text(pl);
    EXPECT_EQ(pl.err, pl_warning);
    EXPECT_EQ(pl.out, "Brak wykluczonych nagrań (biblioteka " + dir.path().string() + ").\n");

    // The JSON document carries the same warning, which still goes to stderr.
    const RunOutput json =
        run_qel({"library", "excluded", "--json", "--library", dir.path().string()});
    EXPECT_EQ(json.exit_code, 0) << run_text(json);
    EXPECT_EQ(json.err, en_warning);
    // In the document the warning drops the "warning: " prefix and starts at "settings".
    EXPECT_NE(json.out.find("\"warning\": \"settings " + test::json_escaped(settings.string()) +
                            ": grid step"),
              std::string::npos)
        << json.out;
}

// An empty file and a top-level array each give one warning line and the defaults.
TEST(LibraryExcluded, UnreadableSettingsWarnAlone) {
    TempDir dir;
    const fs::path settings = dir / "settings.json";
    struct Case {
        std::string text;
        std::string warning_start;
    };
    const std::vector<Case> cases = {
        {"", "warning: corrupt settings file " + settings.string() + ": "},
        {"[]", "warning: corrupt settings file " + settings.string() +
                   ": a JSON object was expected; using the defaults\n"},
    };
    for (const Case& c : cases) {
        write_text(settings, c.text);
        const RunOutput r = run_qel({"library", "excluded", "--library", dir.path().string()});
        EXPECT_EQ(r.exit_code, 0) << run_text(r);
        EXPECT_EQ(r.err.rfind(c.warning_start, 0), 0u) << c.text << "\n" << r.err;
        // Exactly one newline, so a single warning line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "No excluded recordings (library " + dir.path().string() + ").\n");
    }
    // The JSON reader's position.
    write_text(settings, "");
    const RunOutput empty = run_qel({"library", "excluded", "--library", dir.path().string()});
    // The parser's position is part of the message.
    EXPECT_NE(empty.err.find(" at line "), std::string::npos) << empty.err;
    EXPECT_NE(empty.err.find("; using the defaults\n"), std::string::npos) << empty.err;
}

// Exclusions may be objects or four-element arrays of recording, path, label and time. Times print
// as UTC, so 0 is the epoch and -5 is five seconds before it.
TEST(LibraryExcluded, ListsLabelsPathsAndUtcTimes) {
    TempDir dir;
    write_text(dir / "settings.json", R"({"excluded": [
        {"recording": "100-aaaaaaaa", "path": "/gone/a.ibt", "label": "A", "excluded_unix": 0},
        ["200-bbbbbbbb", "/gone/b.ibt", "B", -5]]})");
    const RunOutput en = run_qel({"library", "excluded", "--library", dir.path().string()});
    EXPECT_EQ(en.exit_code, 0) << run_text(en);
    // A count line, then each label with its path and time indented beneath it.
    EXPECT_EQ(en.out, "Excluded from automatic import: 2 recordings (library " +
                          dir.path().string() +
                          ")\n  A\n    /gone/a.ibt (excluded 1970-01-01 00:00:00 UTC)\n  B\n"
                          "    /gone/b.ibt (excluded 1969-12-31 23:59:55 UTC)\n");
    const RunOutput pl =
        run_qel({"library", "excluded", "--library", dir.path().string()}, k_polish);
    EXPECT_EQ(
        pl.out.substr(0, pl.out.find('\n')),
        "Wykluczone z automatycznego importu: 2 nagrania (biblioteka " + dir.path().string() + ")");
    EXPECT_NE(pl.out.find("    /gone/a.ibt (wykluczono 1970-01-01 00:00:00 UTC)\n"),
              std::string::npos);
    const RunOutput json =
        run_qel({"library", "excluded", "--json", "--library", dir.path().string()});
    // The array-form entry is written out in JSON as an object with named keys.
    EXPECT_NE(json.out.find("\"recording\": \"200-bbbbbbbb\",\n      \"path\": \"/gone/b.ibt\",\n"
                            "      \"label\": \"B\",\n      \"excluded_unix\": -5\n"),
              std::string::npos)
        << json.out;
}

// ---- include -----------------------------------------------------------------

// Recordings that are gone, named by absolute paths of this system.
std::string gone(const std::string& name) { return test::absolute_text("/gone/" + name); }
// The absolute path escaped for embedding in JSON text, where path separators may need escaping.
std::string gone_json(const std::string& name) { return test::json_escaped(gone(name)); }

// A fixture with unsorted keys, a nested object, 2.50 with a trailing zero, an invalid element
// between two exclusions, and "excluded" not last. It checks what a rewrite keeps and that failed
// runs leave the bytes as they were.
std::string settings_before() {
    return R"({
  "zeta": 1, "theme": "dark", "custom": {"b": [1, 2.50], "a": null},
  "excluded": [
    {"recording": "100-aaaaaaaa", "path": ")" +
           gone_json("a.ibt") + R"(", "label": "A", "excluded_unix": -5},
    5,
    {"recording": "200-bbbbbbbb", "path": ")" +
           gone_json("b.ibt") + R"(", "label": "B", "excluded_unix": 7}
  ],
  "alpha": "x"
})";
}

// Lifting by the path stored in the exclusion; the other keys and the invalid entry survive the
// rewrite.
TEST(LibraryInclude, LiftsByStoredPathKeepsOtherKeysAndWhatTheUserWrote) {
    TempDir dir;
    const fs::path settings = dir / "settings.json";
    write_text(settings, settings_before());
    // The stored path in another letter case names the same source.
    const RunOutput r = run_qel({"library", "include", "--library", dir.path().string(),
                                 test::absolute_text("/GONE/A.ibt")});
    EXPECT_EQ(r.exit_code, 0) << run_text(r);
    EXPECT_EQ(r.err, "");
    // One line per lifted exclusion, giving the stored path and label joined by an em dash, then
    // the note once.
    EXPECT_EQ(r.out,
              "exclusion lifted: " + gone("a.ibt") +
                  " \u2014 A\n"
                  "Automatic import (qel watch, folder import) will accept these recordings again.\n");
    // Other keys sorted (nested too) and rewritten, the invalid element kept
    // in its place, "excluded" last, no final newline.
    EXPECT_EQ(read_text(settings), R"({
  "alpha": "x",
  "custom": {
    "a": null,
    "b": [
      1,
      2.5
    ]
  },
  "theme": "dark",
  "zeta": 1,
  "excluded": [
    5,
    {
      "recording": "200-bbbbbbbb",
      "path": ")" + gone_json("b.ibt") + R"(",
      "label": "B",
      "excluded_unix": 7
    }
  ]
})");

    // JSON, Polish process language: the lifted exclusion in full.
    const RunOutput json = run_qel(
        {"library", "include", "--json", "--library", dir.path().string(), gone("b.ibt")},
        k_polish);
    // The Polish process language does not change the JSON.
    EXPECT_EQ(json.exit_code, 0) << run_text(json);
    EXPECT_EQ(json.err, "");
    // "files" has one entry per argument path, listing each exclusion lifted for it in full, with
    // excluded_unix included.
    EXPECT_EQ(json.out, "{\n  \"library\": \"" + test::json_escaped(dir.path().string()) +
                            "\",\n  \"warning\": null,\n  \"files\": [\n    {\n"
                            "      \"file\": \"" +
                            gone_json("b.ibt") +
                            "\",\n      \"included\": [\n        {\n"
                            "          \"recording\": \"200-bbbbbbbb\",\n"
                            "          \"path\": \"" +
                            gone_json("b.ibt") +
                            "\",\n"
                            "          \"label\": \"B\",\n          \"excluded_unix\": 7\n"
                            "        }\n      ]\n    }\n  ]\n}\n");
    // After the second lift only the invalid 5 is left; 2.50 has been rewritten as 2.5.
    EXPECT_EQ(read_text(settings),
              "{\n  \"alpha\": \"x\",\n  \"custom\": {\n    \"a\": null,\n    \"b\": [\n      1,\n"
              "      2.5\n    ]\n  },\n  \"theme\": \"dark\",\n  \"zeta\": 1,\n"
              "  \"excluded\": [\n    5\n  ]\n}");
}

TEST(LibraryInclude, PathNotExcludedFailsAndWritesNothing) {
    TempDir dir;
    const fs::path settings = dir / "settings.json";
    // No settings.json: nothing to lift, and none is created.
    const RunOutput none =
        run_qel({"library", "include", "--library", dir.path().string(), gone("a.ibt")});
    // Two error lines: the path as typed, then the resolved path with the reason, then a summary
    // counting failures out of the given paths.
    EXPECT_EQ(none.exit_code, 1) << run_text(none);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "error: " + gone("a.ibt") + ": " + gone("a.ibt") +
                            " is not on the list of excluded recordings\n"
                            "error: failed to lift the exclusion for 1 of 1 paths\n");
    // A failed lift creates no settings file.
    EXPECT_FALSE(fs::exists(settings));

    // A list that does not hold it stays byte for byte.
    write_text(settings, settings_before());
    const RunOutput other =
        run_qel({"library", "include", "--library", dir.path().string(), gone("c.ibt")}, k_polish);
    EXPECT_EQ(other.exit_code, 1) << run_text(other);
    EXPECT_EQ(other.err, "błąd: " + gone("c.ibt") + ": " + gone("c.ibt") +
                             " nie jest na liście wykluczonych nagrań\n"
                             "błąd: nie udało się zdjąć wykluczenia dla 1 z 1 ścieżek\n");
    // Byte-for-byte unchanged, so a failed lift does not reformat the file.
    EXPECT_EQ(read_text(settings), settings_before());

    // A relative path fails under the name typed, naming the absolute path.
    test::RunOptions in_dir;
    // The working directory makes both "." and "rel.ibt" resolve inside dir.
    in_dir.cwd = dir.path().string();
    const RunOutput relative = run_qel(in_dir, {"library", "include", "--library", ".", "rel.ibt"});
    EXPECT_EQ(relative.exit_code, 1) << run_text(relative);
    // Only the first line is checked; it shows the typed name, then the absolute path.
    EXPECT_EQ(relative.err.substr(0, relative.err.find('\n')),
              "error: rel.ibt: " + (dir / "rel.ibt").string() +
                  " is not on the list of excluded recordings");

    // Two paths, the first lifted: its line, the second's error, the note,
    // then the closing error.
    const RunOutput two = run_qel(
        {"library", "include", "--library", dir.path().string(), gone("a.ibt"), gone("c.ibt")});
    // Partial success still exits 1. Lifted entries go to standard output and failures to standard
    // error.
    EXPECT_EQ(two.exit_code, 1) << run_text(two);
    EXPECT_EQ(two.out,
              "exclusion lifted: " + gone("a.ibt") +
                  " \u2014 A\n"
                  "Automatic import (qel watch, folder import) will accept these recordings again.\n");
    EXPECT_EQ(two.err, "error: " + gone("c.ibt") + ": " + gone("c.ibt") +
                           " is not on the list of excluded recordings\n"
                           "error: failed to lift the exclusion for 1 of 2 paths\n");
}

// An "excluded" that is not an array, or a file that does not parse, blocks any change and the
// file is kept byte for byte.
TEST(LibraryInclude, CorruptSettingsAreRefusedAndKept) {
    TempDir dir;
    const fs::path settings = dir / "settings.json";
    for (const std::string text : {"{\"excluded\": {}}", "[1, 2", "{\"excluded\": null}"}) {
        write_text(settings, text);
        const RunOutput r =
            run_qel({"library", "include", "--library", dir.path().string(), "/gone/a.ibt"});
        EXPECT_EQ(r.exit_code, 1) << run_text(r);
        // The path is echoed as typed, without being made absolute.
        EXPECT_EQ(
            r.err.rfind("error: /gone/a.ibt: corrupt settings file " + settings.string() + ": ", 0),
            0u)
            << r.err;
        EXPECT_NE(r.err.find("; fix or remove it before changing the exclusion list\n"
                             "error: failed to lift the exclusion for 1 of 1 paths\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_text(settings), text);
    }
}

// Unlike listing, where a missing library is an empty list, include fails and creates nothing.
TEST(LibraryInclude, MissingLibraryIsAnError) {
    TempDir dir;
    const RunOutput r =
        run_qel({"library", "include", "--library", (dir / "none").string(), "/gone/a.ibt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: library folder " + (dir / "none").string() + " does not exist\n");
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// The recording id of a recording file, as include reads it.
std::string recording_id_of(const fs::path& ibt) {
    // An empty string when the file cannot be opened. Otherwise the id is built from the session
    // YAML together with values from the file header.
    auto file = open_ibt(ibt);
    if (!file) return {};
    return recording_id(build_session_info(parse_session_yaml(file->session_info_text),
                                           session_header_values(*file)));
}

// A readable file lifts the exclusion that holds its recording id, even though the stored path
// differs. The output shows the stored path, and the unrelated entry stays.
TEST(LibraryInclude, ReadableRecordingLiftsItsExclusionUnderAnotherPath) {
    TempDir dir;
    const fs::path ibt = dir / "moved.ibt";
    write_drive_file(DriveSpec{}, ibt);
    const std::string id = recording_id_of(ibt);
    ASSERT_FALSE(id.empty());
    const fs::path settings = dir / "settings.json";
    write_text(settings, R"({"excluded": [
        {"recording": ")" + id +
                             R"(", "path": "/gone/first.ibt", "label": "one"},
        {"recording": "1-00000000", "path": "/gone/unrelated.ibt", "label": "other"}]})");
    const RunOutput r =
        run_qel({"library", "include", "--library", dir.path().string(), ibt.string()});
    EXPECT_EQ(r.exit_code, 0) << run_text(r);
    EXPECT_EQ(r.out,
              "exclusion lifted: /gone/first.ibt \u2014 one\n"
              "Automatic import (qel watch, folder import) will accept these recordings again.\n");
    EXPECT_EQ(read_text(settings).find(id), std::string::npos);
    EXPECT_NE(read_text(settings).find("1-00000000"), std::string::npos);
}

// An exclusion names a recording: its stored path in other letter case
// lifts it, also where that spelling names another recording beside it.
TEST(LibraryInclude, StoredPathInOtherLetterCaseLiftsItBesideATwin) {
    // Two files whose names differ only in letter case, with different start times and so
    // different recording ids.
    TempDir dir;
    const fs::path upper = dir / "Case.ibt";
    const fs::path lower = dir / "case.ibt";
    DriveSpec spec;
    spec.start_unix = 1700001000;
    write_drive_file(spec, upper);
    spec.start_unix = 1700002000;
    write_drive_file(spec, lower);
    const std::string id = recording_id_of(upper);
    // Equal ids mean the folder ignores case and both names open one file.
    if (id == recording_id_of(lower))
        GTEST_SKIP() << "the folder ignores letter case (as under Wine): Case.ibt and case.ibt "
                        "are one file";
    const fs::path settings = dir / "settings.json";
    // The exclusion holds the upper-case file's id and path.
    write_text(settings, R"({"excluded": [{"recording": ")" + id + R"(", "path": ")" +
                             test::json_escaped(upper.string()) + R"(", "label": "A"}]})");
    // lower is readable and has its own id, yet the upper-case entry is lifted because its stored
    // path matches in another letter case.
    const RunOutput r =
        run_qel({"library", "include", "--library", dir.path().string(), lower.string()});
    EXPECT_EQ(r.exit_code, 0) << run_text(r);
    EXPECT_EQ(
        r.out,
        "exclusion lifted: " + upper.string() +
            " \u2014 A\n"
            "Automatic import (qel watch, folder import) will accept these recordings again.\n");
    EXPECT_EQ(read_text(settings).find(id), std::string::npos);
}

// 1e999 overflows a double; every rewrite must keep its original text.
TEST(LibraryInclude, NumberBeyondTheF64RangeSurvivesEveryWriteBack) {
    TempDir dir;
    const fs::path ibt = dir / "tel" / "rec.ibt";
    fs::create_directories(ibt.parent_path());
    write_drive_file(DriveSpec{}, ibt);
    const std::string lib = (dir / "lib").string();
    const fs::path settings = dir / "lib" / "settings.json";
    // The first import creates the library and its settings, then settings.json is overwritten
    // with the fixture.
    ASSERT_EQ(run_qel({"library", "import", "--library", lib, ibt.string()}).exit_code, 0);
    write_text(settings, R"({"grid_step_m": 1e999, "theme": "dark"})");
    // The expected start of the file after each rewrite: sorted keys with "excluded" after them.
    const std::string kept = "{\n  \"grid_step_m\": 1e999,\n  \"theme\": \"dark\",\n";

    // Excluded, included; imported, excluded again and lifted by an import
    // of the file.
    const std::vector<std::vector<std::string>> steps = {
        {"library", "remove", "--exclude", "--library", lib, ibt.string()},
        {"library", "include", "--library", lib, ibt.string()},
        {"library", "import", "--library", lib, ibt.string()},
        {"library", "remove", "--exclude", "--library", lib, ibt.string()},
        {"library", "import", "--library", lib, ibt.string()},
    };
    for (const auto& step : steps) {
        const RunOutput r = run_qel(step);
        ASSERT_EQ(r.exit_code, 0) << step[1] << ": " << run_text(r);
        // After each step the file must still start with the kept keys and the literal 1e999.
        EXPECT_EQ(read_text(settings).rfind(kept, 0), 0u) << step[1] << ": " << read_text(settings);
    }
    // After the final import no exclusion is left.
    EXPECT_EQ(read_text(settings), kept + "  \"excluded\": []\n}");

    // The next read warns of the number as before.
    const RunOutput excluded = run_qel({"library", "excluded", "--library", lib});
    EXPECT_EQ(excluded.exit_code, 0) << run_text(excluded);
    // On reading, the number becomes inf and is refused with the fallback 2.
    EXPECT_EQ(excluded.err, "warning: settings " + settings.string() +
                                ": grid step inf is not a positive number, using 2\n");
}

// include gives up after 10 s of another process holding the lock, and
// goes on once the lock is let go within that time.
TEST(LibraryInclude, WaitsTenSecondsForTheLock) {
    TempDir dir;
    const fs::path settings = dir / "settings.json";
    write_text(settings, settings_before());
    const std::vector<std::string> include{"library", "include", "--library", dir.path().string(),
                                           gone("a.ibt")};
    {
        // Held until include has given up.
        test::LockHolder holder(dir.path());
        ASSERT_TRUE(holder.held());
        const auto start = Clock::now();
        const RunOutput r = run_qel(include);
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(r.exit_code, 1) << run_text(r);
        EXPECT_EQ(r.err, "error: " + gone("a.ibt") + ": the library is busy in another process: lock " +
                             (dir / "index.lock").string() +
                             " was not released within 10 s\n"
                             "error: failed to lift the exclusion for 1 of 1 paths\n");
        // At least 9.9 s of waiting; the upper bound adds the suite's hang allowance.
        EXPECT_GE(waited, 9.9);
        EXPECT_LT(waited, 10 + static_cast<double>(test::k_hang_limit.count()));
        // A timed-out include leaves the settings unchanged.
        EXPECT_EQ(read_text(settings), settings_before());
    }
    {
        // Let go while include runs: include must not end before that.
        test::LockHolder holder(dir.path());
        ASSERT_TRUE(holder.held());
        // Starts include without waiting for it to end.
        test::RunningProgram run(QEL_BINARY, include);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // include meets the lock meanwhile
        // Sampled before the release: include must still be running and must not have written yet.
        const bool ended_while_held = run.ended();
        const std::string settings_while_held = read_text(settings);
        holder.release();
        // Waits for include to end once the lock is free; it then succeeds and removes the a.ibt
        // entry.
        const RunOutput r = run.finish();
        EXPECT_FALSE(ended_while_held) << run_text(r);
        EXPECT_EQ(settings_while_held, settings_before());
        EXPECT_EQ(r.exit_code, 0) << run_text(r);
        EXPECT_EQ(read_text(settings).find(gone_json("a.ibt")), std::string::npos);
    }
}

// ---- rebuild -----------------------------------------------------------------

TEST(LibraryRebuild, EmptyLibraryJunkLapFileAndFolderThatIsAFile) {
    TempDir dir;
    // The library folder exists but holds nothing; rebuild still writes index.json.
    const RunOutput empty = run_qel({"library", "rebuild", "--library", dir.path().string()});
    EXPECT_EQ(empty.exit_code, 0) << run_text(empty);
    EXPECT_EQ(empty.out, "Rebuilt the library index " + dir.path().string() +
                             ": 0 laps from 0 files (0 lap files).\n");
    EXPECT_EQ(empty.err, "");
    EXPECT_TRUE(fs::exists(dir / "index.json"));

    const RunOutput json =
        run_qel({"library", "rebuild", "--json", "--library", dir.path().string()});
    EXPECT_EQ(json.exit_code, 0) << run_text(json);
    EXPECT_EQ(json.out, "{\n  \"library\": \"" + test::json_escaped(dir.path().string()) +
                            "\",\n  \"lap_files\": 0,\n  \"lap_count\": 0,\n"
                            "  \"source_count\": 0,\n  \"removed_temps\": 0,\n"
                            "  \"marked_for_reimport\": [],\n  \"warnings\": []\n}\n");

    // A lap file that does not read is skipped with a warning.
    fs::create_directories(dir / "laps");
    write_text(dir / "laps" / "x.lap", "junk");
    const RunOutput junk =
        run_qel({"library", "rebuild", "--library", dir.path().string()}, k_polish);
    EXPECT_EQ(junk.exit_code, 0) << run_text(junk);
    // A lap file that cannot be read is counted among lap files but adds no laps or source files.
    EXPECT_EQ(junk.out, "Odtworzono indeks biblioteki " + dir.path().string() +
                            ": 0 okrążeń z 0 plików (1 plik okrążeń).\n");
    // One warning line, in Polish here.
    EXPECT_EQ(junk.err.rfind("ostrzeżenie: pominięto ", 0), 0u) << junk.err;
    EXPECT_EQ(std::count(junk.err.begin(), junk.err.end(), '\n'), 1) << junk.err;
    const RunOutput junk_json =
        run_qel({"library", "rebuild", "--json", "--library", dir.path().string()});
    // With --json the warning goes into the document's "warnings" array instead of standard error.
    EXPECT_EQ(junk_json.err, "");
    EXPECT_NE(junk_json.out.find("\"warnings\": [\n    \""), std::string::npos) << junk_json.out;

    // A library folder that is a file.
    write_text(dir / "file", "x");
    // A library path that is a regular file is reported as not existing.
    const RunOutput file = run_qel({"library", "rebuild", "--library", (dir / "file").string()});
    EXPECT_EQ(file.exit_code, 1) << run_text(file);
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(file.err, "error: library folder " + (dir / "file").string() + " does not exist\n");
}

TEST(LibraryRebuild, LapFilesOfOneRecordingMarkedForRereading) {
    TempDir dir;
    const fs::path present = dir / "present.ibt";
    // Not a recording; rebuild works from the .lap files alone and does not read it.
    write_text(present, "not read by the rebuild");
    const SessionInfo session = sample_session(1'700'000'000, "Spa");
    // Three lap files from one recording of a present source.
    for (int n = 1; n <= 3; ++n)
        write_lap(dir.path(), make_lap_file(session, present.string(), n, 1, 100 * n));
    const SessionInfo other = sample_session(1'700'100'000, "Monza");
    // One lap file whose source file does not exist.
    write_lap(dir.path(), make_lap_file(other, (dir / "gone.ibt").string(), 1, 1, 0));

    // Without an index every recording is marked to be read again.
    const RunOutput en = run_qel({"library", "rebuild", "--library", dir.path().string()});
    EXPECT_EQ(en.exit_code, 0) << run_text(en);
    EXPECT_EQ(en.err, "");
    // The gone source is reported and its laps kept; the present source is marked for reading at
    // the next import.
    EXPECT_EQ(en.out, "Rebuilt the library index " + dir.path().string() +
                          ": 4 laps from 2 files (4 lap files).\n"
                          "  the source file is gone; the laps from the .lap files remain: " +
                          (dir / "gone.ibt").string() +
                          "\n  to be read again at the next import: " + present.string() + "\n");
    const RunOutput json =
        run_qel({"library", "rebuild", "--json", "--library", dir.path().string()});
    EXPECT_NE(json.out.find("\"lap_files\": 4,\n  \"lap_count\": 4,\n  \"source_count\": 2,"),
              std::string::npos)
        << json.out;
    // The lap file is named by lap id, taken here from a lap built for the same session and lap
    // with an empty source path.
    fs::remove(dir / "laps" / fs::path(make_lap_file(other, "", 1, 1, 0).id + ".lap"));
    const RunOutput pl =
        run_qel({"library", "rebuild", "--library", dir.path().string()}, k_polish);
    // With the gone source's lap removed, only 3 laps from 1 source file are left.
    EXPECT_EQ(pl.out.substr(0, pl.out.find('\n')),
              "Odtworzono indeks biblioteki " + dir.path().string() +
                  ": 3 okrążenia z 1 pliku (3 pliki okrążeń).");
}

}  // namespace
}  // namespace qel
