// The command line of qel: the tree of command definitions (the top level,
// the eight commands and the seven library subcommands), and the parse that
// turns the process's arguments into the typed `Cli`.
//
// Every text of the tree (about texts, usage lines, help templates, argument
// helps, most value names) is taken from the message catalogue in one
// language. The parser's own texts ("error: ", "Usage:", the hint naming
// --help) stay English.
//
// `parse_cli_args` is the pure core: it returns either the `Cli` or the exit
// (code, stream, text) for help, version and command-line errors, without
// printing. `parse_cli` prints that exit and ends the process: help and
// version on standard output with code 0, everything else on standard error
// with code 2; a failed write is ignored.
//
// The parse checks no ranges: negative, infinite and not-a-number values
// reach the commands where the definitions allow them, and the commands
// validate them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/arg_parser.h"
#include "cli/library_command.h"
#include "model/bilingual.h"

namespace qel {

namespace cli_command {

struct Info {
    std::filesystem::path file;
    bool json = false;
    bool operator==(const Info&) const = default;
};

struct Channels {
    std::filesystem::path file;
    bool json = false;
    bool operator==(const Channels&) const = default;
};

struct Laps {
    std::vector<std::filesystem::path> files;  // one or more
    bool json = false;
    bool operator==(const Laps&) const = default;
};

struct Dump {
    std::filesystem::path file;
    // The names of every --channels, split at each comma (empty items kept).
    std::vector<std::string> channels;
    std::uint64_t from = 0;
    std::optional<std::uint64_t> to;
    bool json = false;
    bool operator==(const Dump&) const = default;
};

struct Compare {
    std::vector<std::string> laps;  // lap references as typed; one or more
    std::optional<double> step;
    std::optional<double> at;
    bool series = false;
    bool json = false;
    bool operator==(const Compare&) const = default;
};

struct Export {
    std::string lap;  // a lap reference as typed
    bool csv = false;
    bool json = false;
    std::optional<double> step;
    bool operator==(const Export&) const = default;
};

}  // namespace cli_command

struct LibraryArgs {
    std::optional<std::filesystem::path> dir;  // --library
    LibraryCommand command;
    bool operator==(const LibraryArgs&) const = default;
};

struct WatchArgs {
    std::optional<std::filesystem::path> dir;  // the folder to watch
    double stable_secs = 5.0;
    std::optional<double> exit_after;
    std::optional<std::string> retry_secs;  // as typed; split by the watch command
    std::optional<std::filesystem::path> library;
    bool json = false;
    bool operator==(const WatchArgs&) const = default;
};

// The alternatives stand in the order of the commands: info, channels, laps,
// dump, compare, export, library, watch.
using CliCommand =
    std::variant<cli_command::Info, cli_command::Channels, cli_command::Laps, cli_command::Dump,
                 cli_command::Compare, cli_command::Export, LibraryArgs, WatchArgs>;

struct Cli {
    // Always absent in a returned Cli: help and version end the parse.
    std::optional<bool> help;
    std::optional<bool> version;
    CliCommand command;
    bool operator==(const Cli&) const = default;
};

// The default value texts of dump --from ("0") and watch --stable-secs ("5"),
// built once per process.
const std::string& default_from_text();
const std::string& default_stable_secs_text();

// The whole command tree, every text in the given language.
CommandDef build_cli_command_in(Language lang);

using CliOutcome = std::variant<Cli, ParseExit>;

// Parses the arguments (without the program name).
CliOutcome parse_cli_args_in(Language lang, const std::vector<std::string>& args);
CliOutcome parse_cli_args(const std::vector<std::string>& args);

// Takes the values out of the matches into `Cli`; a value that a field needs
// but the matches lack is an error against the top-level usage line.
CliOutcome cli_from_matches(Language lang, ArgMatches matches);

// Parses the process's arguments (without the program's path). Help,
// version and command-line errors are printed here and end the process
// (exit code 0 or 2).
Cli parse_cli(const std::vector<std::string>& args);

}  // namespace qel
