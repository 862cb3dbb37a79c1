// The command tree parsed from the inside: argument lists turned into the
// typed command, or into the exit (code, stream, text) that ends the process.
#include "cli/command_line.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qel {
namespace {

namespace cc = cli_command;
namespace lc = library_command;
using Args = std::vector<std::string>;
using Paths = std::vector<std::filesystem::path>;

// Each argument is quoted, so empty or space-holding arguments stay visible in failure messages.
std::string args_text(const Args& args) {
    std::string out = "qel";
    for (const auto& a : args) out += " '" + a + "'";
    return out;
}

// A successful parse must carry neither help nor version. On an exit it reports the text and
// returns an empty command, so the table loops keep running.
CliCommand parsed(const Args& args, Language lang = Language::En) {
    CliOutcome outcome = parse_cli_args_in(lang, args);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
        ADD_FAILURE() << args_text(args) << " did not parse:\n" << exit->text;
        return {};
    }
    const Cli& cli = std::get<Cli>(outcome);
    EXPECT_FALSE(cli.help.has_value());
    EXPECT_FALSE(cli.version.has_value());
    return cli.command;
}

// Returns an empty ParseExit after recording a failure, so callers can still compare fields.
ParseExit exited(const Args& args, Language lang = Language::En) {
    CliOutcome outcome = parse_cli_args_in(lang, args);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) return *exit;
    ADD_FAILURE() << args_text(args) << " parsed but should not";
    return {};
}

// The cases pin these rules: after "--" every argument is positional, even "--" itself, and a lone
// "-" is a path. Flags may come between positionals, and a leading plus is accepted. --channels
// splits on commas, keeps empty pieces and adds the pieces of each repeat in order. --step and
// --at take negative numbers and -inf, and --retry-secs takes any next argument, dashes included.
// --library is accepted before or after the library subcommand.
TEST(CommandLine, ParsesToTypedCommand) {
    const struct {
        Args args;
        CliCommand expected;
    } cases[] = {
        {{"info", "a.ibt"}, cc::Info{"a.ibt", false}},
        {{"info", "--", "-x.ibt"}, cc::Info{"-x.ibt", false}},
        {{"info", "--json", "a"}, cc::Info{"a", true}},
        {{"info", "-"}, cc::Info{"-", false}},
        {{"channels", "a", "--json"}, cc::Channels{"a", true}},
        {{"laps", "a", "--json", "b", "c"}, cc::Laps{Paths{"a", "b", "c"}, true}},
        {{"laps", "a", "--", "-b", "--json"}, cc::Laps{Paths{"a", "-b", "--json"}, false}},
        {{"laps", "--", "--"}, cc::Laps{Paths{"--"}, false}},
        {{"dump", "rec.ibt"}, cc::Dump{"rec.ibt", {}, 0, std::nullopt, false}},
        {{"dump", "a", "--from", "+7", "--to", "20"}, cc::Dump{"a", {}, 7, 20, false}},
        {{"dump", "a", "--from=18446744073709551615"},
         cc::Dump{"a", {}, std::numeric_limits<std::uint64_t>::max(), std::nullopt, false}},
        {{"dump", "a", "--channels", "Speed,,Lap", "--channels", "Gear"},
         cc::Dump{"a", {"Speed", "", "Lap", "Gear"}, 0, std::nullopt, false}},
        {{"dump", "--channels=", "a"}, cc::Dump{"a", {""}, 0, std::nullopt, false}},
        {{"dump", "a", "--channels", ",", "--json"},
         cc::Dump{"a", {"", ""}, 0, std::nullopt, true}},
        {{"compare", "a:3", "--step", "-2", "--at", "-5"},
         cc::Compare{{"a:3"}, -2.0, -5.0, false, false}},
        {{"compare", "a:3", "--step=-1e3", "--at", "-inf"},
         cc::Compare{{"a:3"}, -1000.0, -std::numeric_limits<double>::infinity(), false, false}},
        {{"compare", "a:1", "b:1", "c:1", "d:1", "e:1", "--series"},
         cc::Compare{{"a:1", "b:1", "c:1", "d:1", "e:1"}, std::nullopt, std::nullopt, true, false}},
        {{"export", "a:3"}, cc::Export{"a:3", false, false, std::nullopt}},
        {{"export", "a:3", "--csv", "--json", "--step", "0.5"}, cc::Export{"a:3", true, true, 0.5}},
        {{"library", "--library", "D", "list"}, LibraryArgs{"D", lc::List{}}},
        {{"library", "list", "--library", "D"}, LibraryArgs{"D", lc::List{}}},
        {{"library", "list"}, LibraryArgs{std::nullopt, lc::List{}}},
        {{"library", "list", "--track=Spa", "--car", "BMW M4", "--json"},
         LibraryArgs{std::nullopt, lc::List{"Spa", "BMW M4", true}}},
        {{"library", "list", "--track", ""},
         LibraryArgs{std::nullopt, lc::List{"", std::nullopt, false}}},
        {{"library", "import", "a.ibt", "dir", "C:\\tele\\*.ibt", "--json"},
         LibraryArgs{std::nullopt, lc::Import{Paths{"a.ibt", "dir", "C:\\tele\\*.ibt"}, true}}},
        {{"library", "show", "abc", "--library=L"}, LibraryArgs{"L", lc::Show{"abc", false}}},
        {{"library", "rebuild"}, LibraryArgs{std::nullopt, lc::Rebuild{false}}},
        {{"library", "remove", "--exclude", "p"},
         LibraryArgs{std::nullopt, lc::Remove{Paths{"p"}, true, false}}},
        {{"library", "remove", "p", "--exclude"},
         LibraryArgs{std::nullopt, lc::Remove{Paths{"p"}, true, false}}},
        {{"library", "excluded", "--json"}, LibraryArgs{std::nullopt, lc::Excluded{true}}},
        {{"library", "include", "a", "b"},
         LibraryArgs{std::nullopt, lc::Include{Paths{"a", "b"}, false}}},
        {{"watch"}, WatchArgs{std::nullopt, 5.0, std::nullopt, std::nullopt, std::nullopt, false}},
        {{"watch", "--stable-secs", "-1", "--exit-after", "-2"},
         WatchArgs{std::nullopt, -1.0, -2.0, std::nullopt, std::nullopt, false}},
        {{"watch", "--retry-secs", "-5,10"},
         WatchArgs{std::nullopt, 5.0, std::nullopt, "-5,10", std::nullopt, false}},
        {{"watch", "--retry-secs", "-x"},
         WatchArgs{std::nullopt, 5.0, std::nullopt, "-x", std::nullopt, false}},
        {{"watch", "--retry-secs", "--json"},
         WatchArgs{std::nullopt, 5.0, std::nullopt, "--json", std::nullopt, false}},
        {{"watch", "--retry-secs", "15,60,300", "D", "--library", "L", "--json"},
         WatchArgs{"D", 5.0, std::nullopt, "15,60,300", "L", true}},
    };
    for (const auto& c : cases) {
        // args_text names the failing case, because the expected command cannot be shown directly.
        EXPECT_TRUE(parsed(c.args) == c.expected) << args_text(c.args);
    }
}

TEST(CommandLine, PathsKeepRawBytes) {
    // The bytes must arrive unchanged in the path; native() compares them exactly.
    const std::string raw = "rec\xff\xfe.ibt";
#ifndef _WIN32  // a Windows path is UTF-16: bytes that are not UTF-8 cannot name one
    const CliCommand cmd = parsed({"info", raw});
    EXPECT_EQ(std::get<cc::Info>(cmd).file.native(), raw);
#endif
    // Text values must be UTF-8.
    const ParseExit exit = exited({"compare", raw});
    EXPECT_EQ(exit.code, 2);
    EXPECT_NE(exit.text.find("invalid UTF-8"), std::string::npos) << exit.text;
}

// NaN passes the value parser, so the command receives it.
TEST(CommandLine, NotANumberReachesTheCommand) {
    const auto cmd = std::get<cc::Compare>(parsed({"compare", "a:1", "--step", "NaN"}));
    ASSERT_TRUE(cmd.step.has_value());
    EXPECT_TRUE(std::isnan(*cmd.step));
}

// The blank lines on both sides keep a usage line from matching inside a longer one.
std::string usage_block(const std::string& usage) { return "\n\nUsage: " + usage + "\n\n"; }

// Each error is shown with the usage of the subcommand where it arose. The cases pin these rules:
// "help" is not a subcommand, and "-x.ibt" is read as short letters, reporting "-x". For --from,
// "-1" counts as a missing value rather than a number, while --step rejects "-x" but accepts "-2".
// --json before a library subcommand is rejected. --library given at both levels is a repeat.
TEST(CommandLine, ErrorsNameTheUsageOfTheirCommand) {
    const struct {
        Args args;
        const char* message;  // expected start of the text after "error: "
        const char* usage;
    } cases[] = {
        {{"foo"}, "unrecognized subcommand 'foo'", "qel <COMMAND> [OPTIONS] <FILE>..."},
        {{"help"}, "unrecognized subcommand 'help'", "qel <COMMAND> [OPTIONS] <FILE>..."},
        {{"--json"}, "unexpected argument '--json' found", "qel <COMMAND> [OPTIONS] <FILE>..."},
        {{"info"},
         "the following required arguments were not provided:\n  <FILE>",
         "qel info [--json] <FILE>"},
        {{"info", "a", "b"}, "unexpected argument 'b' found", "qel info [--json] <FILE>"},
        {{"info", "--json", "--json", "a"},
         "the argument '--json' cannot be used multiple times",
         "qel info [--json] <FILE>"},
        {{"info", "-x.ibt"}, "unexpected argument '-x' found", "qel info [--json] <FILE>"},
        {{"info", "a", "--json=true"},
         "unexpected value 'true' for '--json' found",
         "qel info [--json] <FILE>"},
        {{"info", "-V"}, "unexpected argument '-V' found", "qel info [--json] <FILE>"},
        {{"dump", "a", "--from", "-1"},
         "a value is required for '--from <N>' but none was supplied",
         "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>"},
        {{"dump", "a", "--from", "1.5"},
         "invalid value '1.5' for '--from <N>'",
         "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>"},
        {{"dump", "a", "--from", ""},
         "invalid value '' for '--from <N>'",
         "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>"},
        {{"dump", "a", "--to", "18446744073709551616"},
         "invalid value '18446744073709551616' for '--to <M>'",
         "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>"},
        {{"dump", "a", "--from", "1", "--from", "2"},
         "the argument '--from <N>' cannot be used multiple times",
         "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>"},
        {{"dump", "a", "--channels"},
         "a value is required for '--channels <CHANNELS>' but none was supplied",
         "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>"},
        {{"dump", "a", "--channels", "-x"},
         "a value is required for '--channels <CHANNELS>'",
         "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>"},
        {{"compare"},
         "the following required arguments were not provided:\n  <LAP>...",
         "qel compare [--step M] [--at M] [--series] [--json] <REF> [<CMP>...]"},
        {{"compare", "-1"},
         "unexpected argument '-1' found",
         "qel compare [--step M] [--at M] [--series] [--json] <REF> [<CMP>...]"},
        {{"compare", "a:3", "--step", "0x10"},
         "invalid value '0x10' for '--step <M>'",
         "qel compare [--step M] [--at M] [--series] [--json] <REF> [<CMP>...]"},
        {{"compare", "a:3", "--step", "-x"},
         "a value is required for '--step <M>'",
         "qel compare [--step M] [--at M] [--series] [--json] <REF> [<CMP>...]"},
        {{"library", "--library", "D"},
         "a subcommand is required but one was not provided",
         "qel library <COMMAND> [--json] [--library FOLDER] ..."},
        {{"library", "--json", "list"},
         "unexpected argument '--json' found",
         "qel library <COMMAND> [--json] [--library FOLDER] ..."},
        {{"library", "help"},
         "unrecognized subcommand 'help'",
         "qel library <COMMAND> [--json] [--library FOLDER] ..."},
        {{"library", "import"},
         "the following required arguments were not provided:\n  <PATH>...",
         "qel library import [--json] [--library FOLDER] <PATH>..."},
        {{"library", "remove", "--exclude"},
         "the following required arguments were not provided:\n  <PATH>...",
         "qel library remove [--exclude] [--json] [--library FOLDER] <PATH>..."},
        {{"library", "show"},
         "the following required arguments were not provided:\n  <ID>",
         "qel library show [--json] [--library FOLDER] <ID>"},
        {{"library", "show", "a", "b"},
         "unexpected argument 'b' found",
         "qel library show [--json] [--library FOLDER] <ID>"},
        {{"library", "list", "--track"},
         "a value is required for '--track <TRACK>'",
         "qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]"},
        {{"library", "list", "--json", "--json"},
         "the argument '--json' cannot be used multiple times",
         "qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]"},
        {{"library", "list", "--track", "a", "--track=b"},
         "the argument '--track <TRACK>' cannot be used",
         "qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]"},
        {{"library", "--library", "D", "list", "--library", "E"},
         "the argument '--library <FOLDER>' cannot be used multiple times",
         "qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]"},
        {{"library", "rebuild", "foo"},
         "unexpected argument 'foo' found",
         "qel library rebuild [--json] [--library FOLDER]"},
        {{"library", "excluded", "--exclude"},
         "unexpected argument '--exclude' found",
         "qel library excluded [--json] [--library FOLDER]"},
        {{"watch", "D1", "D2"},
         "unexpected argument 'D2' found",
         "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
         "[--library FOLDER]"},
        {{"watch", "--stable-secs", "abc"},
         "invalid value 'abc' for '--stable-secs <N>'",
         "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
         "[--library FOLDER]"},
        {{"watch", "--stable-secs", "2", "--stable-secs", "3"},
         "the argument '--stable-secs <N>' cannot be used",
         "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
         "[--library FOLDER]"},
        {{"watch", "--retry-secs"},
         "a value is required for '--retry-secs <S,S,...>'",
         "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
         "[--library FOLDER]"},
    };
    for (const auto& c : cases) {
        const ParseExit exit = exited(c.args);
        EXPECT_EQ(exit.code, 2) << args_text(c.args);
        EXPECT_EQ(exit.fd, 2) << args_text(c.args);
        // rfind from position 0 can only match at the start, so this is a starts-with check.
        EXPECT_EQ(exit.text.rfind(std::string("error: ") + c.message, 0), 0u)
            << args_text(c.args) << "\n"
            << exit.text;
        EXPECT_NE(exit.text.find(usage_block(c.usage)), std::string::npos)
            << args_text(c.args) << "\n"
            << exit.text;
        EXPECT_TRUE(exit.text.ends_with("For more information, try '--help'.\n")) << exit.text;
    }
}

// In Polish the error exits keep the English "error:" and "Usage:" headings. Only the placeholders
// and command words inside the usage line are translated.
TEST(CommandLine, PolishUsageUnderEnglishHeading) {
    const struct {
        Args args;
        const char* usage;
    } cases[] = {
        {{"foo"}, "qel <POLECENIE> [OPCJE] <PLIK>..."},
        {{"info"}, "qel info [--json] <PLIK>"},
        {{"export"}, "qel export [--step M] (--csv | --json) <OKRĄŻENIE>"},
        {{"compare", "-1"}, "qel compare [--step M] [--at M] [--series] [--json] <REF> [<POR>...]"},
        {{"library", "--library", "D"}, "qel library <POLECENIE> [--json] [--library FOLDER] ..."},
        {{"library", "list", "--car"},
         "qel library list [--track TOR] [--car AUTO] [--json] [--library FOLDER]"},
        {{"library", "show"}, "qel library show [--json] [--library FOLDER] <ID>"},
    };
    for (const auto& c : cases) {
        const ParseExit exit = exited(c.args, Language::Pl);
        EXPECT_EQ(exit.code, 2);
        EXPECT_EQ(exit.text.rfind("error: ", 0), 0u) << exit.text;
        EXPECT_NE(exit.text.find(usage_block(c.usage)), std::string::npos)
            << args_text(c.args) << "\n"
            << exit.text;
    }
}

// Help is code 0 on fd 1, and no arguments gives the same page as an error, code 2 on fd 2.
// --version wins even before a subcommand.
TEST(CommandLine, HelpAndVersionExits) {
    const ParseExit top = exited({"-h"});
    EXPECT_EQ(top.code, 0);
    EXPECT_EQ(top.fd, 1);
    EXPECT_EQ(exited({"--help"}), top);
    // No argument at all: the same page as an error.
    EXPECT_EQ(exited({}), (ParseExit{2, 2, top.text}));

    const ParseExit library = exited({"library", "--help"});
    EXPECT_EQ(library.code, 0);
    EXPECT_EQ(exited({"library"}), (ParseExit{2, 2, library.text}));

    EXPECT_EQ(exited({"-V"}), (ParseExit{0, 1, "qel 0.2.2\n"}));
    EXPECT_EQ(exited({"--version", "info"}), (ParseExit{0, 1, "qel 0.2.2\n"}));

    // Help stands on the command where it is given; missing arguments after
    // it do not matter, an error before it wins.
    const ParseExit info = exited({"info", "-h"});
    EXPECT_EQ(info.code, 0);
    EXPECT_TRUE(info.text.starts_with(
        "Shows the header, session, track, car and driver of an .ibt file\n\n"
        "Usage: qel info [--json] <FILE>\n\nArguments:\n  <FILE>  An .ibt file\n"))
        << info.text;
    // An error found before -h wins over help. Arguments after -h are never checked, and "-h foo"
    // shows the top page rather than rejecting "foo".
    EXPECT_EQ(exited({"info", "a", "b", "-h"}).code, 2);
    EXPECT_EQ(exited({"info", "--json", "--json", "--help"}).code, 2);
    EXPECT_EQ(exited({"info", "--help", "a", "b"}).code, 0);
    EXPECT_EQ(exited({"-h", "foo"}), top);
    // After "--" it is a value.
    EXPECT_TRUE(parsed({"info", "--", "-h"}) == CliCommand(cc::Info{"-h", false}));
}

TEST(CommandLine, HelpPagesFollowTheirTemplates) {
    const ParseExit list = exited({"library", "list", "-h"});
    EXPECT_EQ(list.text,
              "Lists the library laps grouped track > car > session\n\n"
              "Usage: qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]\n\n"
              "Options:\n"
              "      --track <TRACK>     Only tracks whose name contains TRACK (case-insensitive)\n"
              "      --car <CAR>         Only cars whose name contains CAR\n"
              "      --json              Output as JSON\n"
              "      --library <FOLDER>  Library folder (default: the application data folder)\n"
              "  -h, --help              Show help\n");

    const ParseExit include = exited({"library", "include", "-h"});
    EXPECT_NE(
        include.text.find("\n\nArguments:\n  <PATH>...  An .ibt file of an excluded recording"),
        std::string::npos)
        << include.text;

    const ParseExit dump = exited({"dump", "--help"});
    EXPECT_NE(
        dump.text.find("      --from <N>             First record (numbered from 0, default 0)\n"),
        std::string::npos)
        << dump.text;
    // The default of --from is written inside its description, so no separate "[default" suffix
    // may appear.
    EXPECT_EQ(dump.text.find("[default"), std::string::npos) << dump.text;

    const ParseExit watch = exited({"watch", "-h"});
    EXPECT_NE(watch.text.find("\n\nArguments:\n  [FOLDER]  Telemetry folder"), std::string::npos)
        << watch.text;
    EXPECT_EQ(watch.text.find("[default"), std::string::npos) << watch.text;
}

TEST(CommandLine, PolishHelpPages) {
    const ParseExit top = exited({}, Language::Pl);
    EXPECT_TRUE(top.text.starts_with(
        "Narzędzia do telemetrii iRacing (pliki .ibt)\n\n"
        "Użycie: qel <POLECENIE> [OPCJE] <PLIK>...\n\nPolecenia:\n  info      "))
        << top.text;
    EXPECT_NE(top.text.find("\n\nOpcje:\n  -h, --help "), std::string::npos) << top.text;

    const ParseExit dump = exited({"dump", "-h"}, Language::Pl);
    for (const char* item :
         {"\n\nUżycie: qel dump [--channels A,B,...] [--from N] [--to M] [--json] <PLIK>\n\n",
          "\n\nArgumenty:\n  <PLIK>  ", "\n\nOpcje:\n", "--channels <KANAŁY>", "--from <N>",
          "--to <M>"}) {
        EXPECT_NE(dump.text.find(item), std::string::npos) << item << "\n" << dump.text;
    }
    const ParseExit import = exited({"library", "import", "-h"}, Language::Pl);
    EXPECT_NE(import.text.find("\n\nArgumenty:\n  <ŚCIEŻKA>...  "), std::string::npos)
        << import.text;

    // Option help columns line up by characters, not bytes (Ł is two bytes).
    EXPECT_NE(dump.text.find("\n      --channels <KANAŁY>  "), std::string::npos) << dump.text;
    EXPECT_NE(dump.text.find("\n      --from <N>           "), std::string::npos) << dump.text;
}

// Hand-built matches skip the argument parser. Each case lacks a value the typed command needs,
// and the message names the missing field's id.
TEST(CommandLine, MissingValuesFoundAfterMatching) {
    // Matches that lack a value a field needs: reported against the
    // top-level usage line.
    const struct {
        std::string command;
        std::vector<std::pair<std::string, ArgValue>> values;
        const char* message;
    } cases[] = {
        {"info", {{"json", false}}, "the following required argument was not provided: file"},
        {"dump",
         {{"file", std::string("a")}, {"json", false}},
         "the following required argument was not provided: from"},
        {"watch",
         {{"json", false}},
         "the following required argument was not provided: stable_secs"},
        {"export",
         {{"lap", std::string("a:1")}, {"json", false}},
         "the following required argument was not provided: csv"},
        {"library", {}, "a subcommand is required but one was not provided"},
        {"nothing", {}, "the subcommand 'nothing' wasn't recognized"},
    };
    for (const auto& c : cases) {
        ArgMatches sub;
        // push stores a value under an id, as the matcher would.
        for (const auto& [id, value] : c.values) sub.push(id, value);
        ArgMatches top;
        top.set_subcommand(c.command, std::move(sub));
        CliOutcome outcome = cli_from_matches(Language::Pl, std::move(top));
        ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << c.command;
        const ParseExit& exit = std::get<ParseExit>(outcome);
        EXPECT_EQ(exit.code, 2);
        EXPECT_EQ(exit.text.rfind(std::string("error: ") + c.message + "\n\n", 0), 0u) << exit.text;
        EXPECT_NE(exit.text.find(usage_block("qel <POLECENIE> [OPCJE] <PLIK>...")),
                  std::string::npos)
            << exit.text;
    }
    // Matches with no subcommand at all give the missing-subcommand error.
    CliOutcome none = cli_from_matches(Language::En, ArgMatches{});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(none));
    EXPECT_EQ(std::get<ParseExit>(none).text.rfind("error: a subcommand is required", 0), 0u);
}

TEST(CommandLine, DefaultTexts) {
    EXPECT_EQ(default_from_text(), "0");
    EXPECT_EQ(default_stable_secs_text(), "5");
    // Equal addresses mean the function returns a reference to one stored string, not a new string
    // on each call.
    EXPECT_EQ(&default_from_text(), &default_from_text());
}

}  // namespace
}  // namespace qel
