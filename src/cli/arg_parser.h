// A small command-line parser driven by a table of command definitions.
//
// A `CommandDef` describes one command: its name, about text, usage line,
// help template, arguments (`ArgDef`) and nested subcommands. `match_args`
// walks the arguments of one process against the tree and returns either the
// matches (`ArgMatches`: the values per argument id, plus the chosen
// subcommand with its own matches) or a `ParseExit` (exit code, stream, text)
// for help, version and every command-line error. Nothing here prints or
// ends the process; the caller does that, so tests call the same core.
//
// Matching rules:
// - Arguments are read left to right and the first event wins: help or
//   version ends the walk at once, and so does the first error. Errors that
//   can only be seen at the end (a missing positional or subcommand) come
//   after everything else.
// - "--" ends the options: every later argument is a positional value.
// - "--name=value" is the same as "--name value"; a flag refuses "=value".
// - An argument that begins with "-" and has more characters is an option
//   (a cluster of short names when it has one hyphen). After an option that
//   takes a value, such an argument is taken as the value only when the option
//   allows hyphen values, or allows negative numbers and the argument reads as
//   a negative number.
// - Every argument except an appending one may occur once; a second
//   occurrence is an error (for a global option, also when one stands before
//   and one after a subcommand name).
// - A global argument is accepted by the command that defines it and by every
//   command below it; its values are kept in the matches of the defining
//   command.
// - When the walk ends, an absent argument with a default text gets that text
//   parsed by its own value parser, and an absent flag gets false.
//
// Value kinds: path (raw bytes, any value), text (valid UTF-8), u64 (an
// optional "+" and decimal digits, at most 2^64-1), f64 (decimal with an
// optional sign, point and exponent, or inf/infinity/nan in any case; too
// large reads as an infinity). Numbers must be valid UTF-8 too.
//
// Errors read "error: <message>", a blank line, "Usage: <usage line of the
// command where the error arose>", a blank line and a hint naming --help;
// they go to standard error with exit code 2. Help and version go to
// standard output with exit code 0. The help page is the command's template
// with {about}, {usage}, {subcommands}, {positionals} and {options} filled in;
// defaults are never shown (the help texts state them).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/result.h"

namespace qel {

enum class ArgAction : std::uint8_t {
    Set,      // one value, at most one occurrence
    Append,   // values of every occurrence, in command-line order
    SetTrue,  // a flag: true when present, false when absent
    Help,     // show the help of the command the option stands on
    Version,  // show the version
};

enum class ValueKind : std::uint8_t { Bool, Path, Text, U64, F64 };

struct ArgDef {
    std::string id;
    char short_name = 0;    // 0: none
    std::string long_name;  // empty for a positional argument
    std::string value_name;
    std::string help;
    ArgAction action = ArgAction::Set;
    ValueKind kind = ValueKind::Text;
    bool required = false;
    bool global = false;           // also accepted by every command below
    bool multiple_values = false;  // positional: one or more values
    char delimiter = 0;            // 0: none; else each value is split at it
    bool allow_negative_numbers = false;
    bool allow_hyphen_values = false;
    std::optional<std::string> default_text;

    bool is_positional() const { return long_name.empty() && short_name == 0; }
};

struct CommandDef {
    std::string name;
    std::string version;  // empty: no version
    std::string about;
    std::string usage;
    std::string help_template;
    std::vector<ArgDef> args;
    std::vector<CommandDef> subcommands;
    bool subcommand_required = false;
    // Called without any argument, the command shows its help as an error.
    bool help_when_no_args = false;
};

// Path and text values are both strings (a path holds the raw bytes).
using ArgValue = std::variant<bool, std::string, std::uint64_t, double>;

struct SubcommandMatch;

// The values matched for one command, by argument id, in command-line order.
class ArgMatches {
public:
    ArgMatches();
    ArgMatches(ArgMatches&&) noexcept;
    ArgMatches& operator=(ArgMatches&&) noexcept;
    ~ArgMatches();

    // Removes the single value of an id as the given type; absent when there
    // is none (or it has another type).
    std::optional<bool> remove_bool(const std::string& id);
    std::optional<std::string> remove_string(const std::string& id);
    std::optional<std::uint64_t> remove_u64(const std::string& id);
    std::optional<double> remove_f64(const std::string& id);
    // Removes every string value of an id, in order.
    std::vector<std::string> remove_strings(const std::string& id);
    // Removes the matched subcommand.
    std::optional<SubcommandMatch> remove_subcommand();

    bool contains(const std::string& id) const { return values_.count(id) != 0; }

    // Building (used by the matcher and by tests).
    void push(const std::string& id, ArgValue value) { values_[id].push_back(std::move(value)); }
    void set_subcommand(std::string name, ArgMatches matches);

private:
    std::map<std::string, std::vector<ArgValue>> values_;
    std::unique_ptr<SubcommandMatch> subcommand_;
};

struct SubcommandMatch {
    std::string name;
    ArgMatches matches;
};

// How a parse ends without matches: the text, the stream it goes to
// (1 standard output, 2 standard error) and the exit code.
struct ParseExit {
    int code = 2;
    int fd = 2;
    std::string text;

    bool operator==(const ParseExit&) const = default;
};

using MatchOutcome = std::variant<ArgMatches, ParseExit>;

// Matches the arguments (without the program name) against the tree.
MatchOutcome match_args(const CommandDef& root, const std::vector<std::string>& args);

// The help page of `cmd`. `inherited` are the global arguments of its
// ancestors, nearest ancestor first; they follow the command's own options.
std::string render_help(const CommandDef& cmd, const std::vector<const ArgDef*>& inherited);

// A command-line error reported against `cmd`: its usage line, exit code 2.
ParseExit usage_error(const CommandDef& cmd, std::string_view message);

// The value parsers; the error is the reason shown after the value.
Result<std::uint64_t, std::string> parse_u64_value(std::string_view text);
Result<double, std::string> parse_f64_value(std::string_view text);

}  // namespace qel
