// The command line seen from outside: exit codes, streams and texts of the
// built program for help, version, command-line errors and accepted lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ibt_writer.h"
#include "support/run_qel.h"

namespace qel {
namespace {

using test::run_program;
using test::run_qel;
using test::RunOutput;

using test::k_polish;

// Builds text for failure messages, with each argument in single quotes: {"info", "a"} gives "qel
// 'info' 'a'".
std::string args_text(const std::vector<std::string>& args) {
    std::string out = "qel";
    for (const auto& a : args) out += " '" + a + "'";
    return out;
}

// Each usage text must match exactly the part between "Usage: " and the blank line in the
// program's standard error.
const char* const k_top_usage = "qel <COMMAND> [OPTIONS] <FILE>...";
const char* const k_info_usage = "qel info [--json] <FILE>";
const char* const k_dump_usage =
    "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>";
const char* const k_compare_usage =
    "qel compare [--step M] [--at M] [--series] [--json] <REF> [<CMP>...]";
const char* const k_library_usage = "qel library <COMMAND> [--json] [--library FOLDER] ...";
const char* const k_import_usage = "qel library import [--json] [--library FOLDER] <PATH>...";
const char* const k_show_usage = "qel library show [--json] [--library FOLDER] <ID>";
const char* const k_list_usage =
    "qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]";
const char* const k_rebuild_usage = "qel library rebuild [--json] [--library FOLDER]";
const char* const k_excluded_usage = "qel library excluded [--json] [--library FOLDER]";
const char* const k_watch_usage =
    "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
    "[--library FOLDER]";

// A command-line error: nothing on standard output, exit code 2, and on
// standard error the error line, the usage line of the command concerned
// under the English heading, and the hint naming --help.
void expect_usage_error(const RunOutput& r, const std::string& usage, const std::string& what) {
    EXPECT_EQ(r.exit_code, 2) << what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
    // rfind from position 0 returning 0 checks that the text starts with "error: ".
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << what << "\n" << r.err;
    EXPECT_NE(r.err.find("\n\nUsage: " + usage + "\n\n"), std::string::npos) << what << "\n"
                                                                             << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << what << "\n" << r.err;
}

// With no arguments, the help goes to standard error with exit code 2; -h and --help print the
// same text to standard output with code 0.
TEST(CliEndToEnd, NoArgumentsShowsHelpAsError) {
    const RunOutput bare = run_qel({});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    const std::string& help = bare.err;
    EXPECT_EQ(help.rfind("Tools for iRacing telemetry (.ibt files)\n\nUsage: qel <COMMAND> "
                         "[OPTIONS] <FILE>...\n\n"
                         "Commands:\n",
                         0),
              0u)
        << help;
    // at moves past each command found, so every name must appear after the one before it, in this
    // order.
    std::size_t at = 0;
    for (const char* name :
         {"info", "channels", "laps", "dump", "compare", "export", "library", "watch"}) {
        // "\n  name " matches only a command entry indented by two spaces, not the name somewhere
        // else in a line.
        const std::size_t next = help.find(std::string("\n  ") + name + " ", at);
        ASSERT_NE(next, std::string::npos) << name << " missing or out of order\n" << help;
        at = next + 1;
    }
    EXPECT_NE(help.find("\n\nOptions:\n"), std::string::npos);
    EXPECT_NE(help.find("-V, --version"), std::string::npos);

    for (const char* flag : {"-h", "--help"}) {
        const RunOutput asked = run_qel({flag});
        EXPECT_EQ(asked.exit_code, 0) << flag;
        EXPECT_EQ(asked.out, help) << flag;
        EXPECT_EQ(asked.err, "") << flag;
    }
}

TEST(CliEndToEnd, PolishHelpAndEnglishErrorWords) {
    const RunOutput bare = run_qel({}, k_polish);
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    for (const char* heading : {"\n\nUżycie: ", "\n\nPolecenia:\n", "\n\nOpcje:\n"}) {
        EXPECT_NE(bare.err.find(heading), std::string::npos) << heading << "\n" << bare.err;
    }

    // In a Polish error the placeholders are translated, but the "Usage: " heading and the "error:
    // " prefix stay English.
    expect_usage_error(run_qel({"foo"}, k_polish), "qel <POLECENIE> [OPCJE] <PLIK>...", "pl foo");
    expect_usage_error(run_qel({"info"}, k_polish), "qel info [--json] <PLIK>", "pl info");
    expect_usage_error(run_qel({"library", "--library", "D"}, k_polish),
                       "qel library <POLECENIE> [--json] [--library FOLDER] ...",
                       "pl library --library D");
    expect_usage_error(run_qel({"library", "import"}, k_polish),
                       "qel library import [--json] [--library FOLDER] <ŚCIEŻKA>...",
                       "pl library import");
}

TEST(CliEndToEnd, Version) {
    for (const char* flag : {"-V", "--version"}) {
        const RunOutput r = run_qel({flag});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "qel 0.2.2\n");
        EXPECT_EQ(r.err, "");
    }
    // An unknown QEL_LANG value does not stop -V: the version is still printed, with an English
    // warning on standard error.
    const RunOutput de = run_qel({"-V"}, {{"QEL_LANG", "de"}});
    EXPECT_EQ(de.exit_code, 0);
    EXPECT_EQ(de.out, "qel 0.2.2\n");
    EXPECT_EQ(de.err,
              "warning: unknown QEL_LANG value \"de\"; expected \"en\" or \"pl\", using English\n");
}

// Rejected forms include a repeated --json, an option that looks like a file, "--json=true", -V
// after a command, negative, fractional, hex or text numbers for --from, a missing option value,
// "--json" before the library subcommand, "help" as a command and --library given twice. The usage
// shown is the one for the deepest command reached.
TEST(CliEndToEnd, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* usage;
    } cases[] = {
        {{"info"}, k_info_usage},
        {{"info", "a", "b"}, k_info_usage},
        {{"info", "--json", "--json", "a"}, k_info_usage},
        {{"info", "-x.ibt"}, k_info_usage},
        {{"info", "a", "--json=true"}, k_info_usage},
        {{"info", "-V"}, k_info_usage},
        {{"dump", "a", "--from", "-1"}, k_dump_usage},
        {{"dump", "a", "--from", "1.5"}, k_dump_usage},
        {{"dump", "a", "--from", "0x10"}, k_dump_usage},
        {{"dump", "a", "--from", "abc"}, k_dump_usage},
        {{"dump", "a", "--channels"}, k_dump_usage},
        {{"compare", "a:3", "--step", "0x10"}, k_compare_usage},
        {{"compare", "-1"}, k_compare_usage},
        {{"library", "--json", "list"}, k_library_usage},
        {{"library", "help"}, k_library_usage},
        {{"library", "--library", "D"}, k_library_usage},
        {{"library", "import"}, k_import_usage},
        {{"library", "show", "a", "b"}, k_show_usage},
        {{"library", "list", "--track"}, k_list_usage},
        {{"library", "list", "--json", "--json"}, k_list_usage},
        {{"library", "--library", "D", "list", "--library", "E"}, k_list_usage},
        {{"library", "rebuild", "foo"}, k_rebuild_usage},
        {{"library", "excluded", "--exclude"}, k_excluded_usage},
        {{"watch", "D1", "D2"}, k_watch_usage},
        {{"watch", "--stable-secs", "abc"}, k_watch_usage},
        {{"help"}, k_top_usage},
    };
    for (const auto& c : cases) expect_usage_error(run_qel(c.args), c.usage, args_text(c.args));
}

// Accepted forms include "--" ending options, flags after positional arguments, a repeated
// --channels, "+7", negative numbers taken as option values, an empty channel item and
// "--track=Spa". The watch seconds pass the parser even when negative.
TEST(CliEndToEnd, AcceptedLinesReachTheCommand) {
    const std::vector<std::vector<std::string>> cases = {
        {"info", "--", "-x.ibt"},
        {"laps", "a", "--json", "b", "c"},
        {"laps", "a", "--", "-b"},
        {"dump", "a", "--from", "+7", "--to", "20"},
        {"dump", "a", "--channels", "Speed,,Lap", "--channels", "Gear"},
        {"compare", "a:3", "--step", "-2", "--at", "-5"},
        {"compare", "a:1", "b:1", "c:1", "d:1", "e:1"},
        {"export", "a:3", "--csv", "--json"},
        {"library", "--library", "D", "list"},
        {"library", "list", "--library", "D"},
        {"library", "list", "--track=Spa"},
        {"library", "remove", "--exclude", "p"},
        {"watch"},
        {"watch", "--stable-secs", "-1", "--exit-after", "-2"},
        {"watch", "--retry-secs", "-5,10"},
    };
    // The commands may act on these lines: keep whatever they create inside a
    // temporary folder (relative paths, default library and telemetry places).
    const TempDir home;
    const std::string dir = home.path().string();
    test::RunOptions options;
    // Every home and data variable points into the temporary folder, on both POSIX and Windows, so
    // nothing is written to the real user folders.
    options.env = {{"HOME", dir},
                   {"XDG_DATA_HOME", dir},
                   {"XDG_CONFIG_HOME", dir},
                   {"LOCALAPPDATA", dir},
                   {"USERPROFILE", dir}};
    options.cwd = dir;
    // A running watch is stopped by the time limit; a parse error would have
    // ended the process at once, with the usage, before that.
    options.timeout_s = 10.0;
    for (const auto& args : cases) {
        const RunOutput r = run_qel(options, args);
        // A command may still fail here, for example because file a does not exist, but it must
        // not fail with the usage exit code 2.
        EXPECT_NE(r.exit_code, 2) << args_text(args) << "\n" << r.err;
        EXPECT_EQ(r.err.find("\n\nUsage: "), std::string::npos) << args_text(args) << "\n" << r.err;
    }
}

TEST(CliEndToEnd, SubcommandHelpPages) {
    const RunOutput list = run_qel({"library", "list", "-h"});
    EXPECT_EQ(list.exit_code, 0);
    // list takes no positional arguments, so its help has no Arguments section.
    EXPECT_EQ(list.out.find("Arguments:"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("--library <FOLDER>"), std::string::npos) << list.out;

    const RunOutput include = run_qel({"library", "include", "--help"});
    EXPECT_EQ(include.exit_code, 0);
    EXPECT_NE(include.out.find("\n\nArguments:\n  <PATH>..."), std::string::npos) << include.out;

    const RunOutput dump = run_qel({"dump", "-h"});
    EXPECT_EQ(dump.exit_code, 0);
    // The dump help shows no default values, in either form.
    EXPECT_EQ(dump.out.find("default: 0"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("[default"), std::string::npos) << dump.out;

    // A bare "library" prints its help to standard error with code 2; with -h the same text goes
    // to standard output with code 0.
    const RunOutput library = run_qel({"library"});
    EXPECT_EQ(library.exit_code, 2);
    EXPECT_EQ(library.out, "");
    EXPECT_EQ(
        library.err.rfind("Lap library: import, list, show, remove and index rebuild\n\nUsage: " +
                              std::string(k_library_usage),
                          0),
        0u)
        << library.err;
    const RunOutput library_help = run_qel({"library", "-h"});
    EXPECT_EQ(library_help.exit_code, 0);
    EXPECT_EQ(library_help.out, library.err);
}

// Help must end with code 0 even when nobody can read it.
TEST(CliEndToEnd, HelpToUnwritableOutput) {
#ifdef _WIN32
    GTEST_SKIP() << "runs qel.exe in a POSIX shell pipeline; the Windows pipe and console forms "
                    "are tested in the platform tests";
#else
    // The built program's path is passed to the shell as $0.
    const std::string qel = QEL_BINARY;
    const struct {
        const char* shell;
        const char* script;
    } cases[] = {
        {"/bin/sh", "exec \"$0\" -h >/dev/full"},
        {"/bin/sh", "exec \"$0\" -h >&-"},
        {"/bin/bash", "set -o pipefail; \"$0\" -h | true"},
        // The reader is surely gone before the help is written: a probe
        // writes (SIGPIPE ignored in its own subshell only) until a write
        // fails.
        {"/bin/bash",
         "set -o pipefail; { (trap '' PIPE; while echo 2>/dev/null; do :; done); \"$0\" -h; } | "
         "true"},
    };
    for (const auto& c : cases) {
        // With -c, the argument after the script becomes $0, which is the qel path here.
        const RunOutput r = run_program(c.shell, {"-c", c.script, qel});
        // Code 0 and an empty standard error mean the failed write was neither reported nor fatal.
        EXPECT_EQ(r.exit_code, 0) << c.script << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.script;
    }
#endif
}

}  // namespace
}  // namespace qel
