/*
 * Builds qel's command tree in one language, matches the arguments against it and turns the
 * matches into the typed `Cli`. `parse_cli_args_in` builds a `TreeBuilder` tree, runs `match_args`
 * and returns a help, version or error exit untouched. Otherwise `cli_from_matches` takes the help
 * and version values and the chosen subcommand, and `cli_command_from` fills that command's struct
 * by name; `library` goes one level deeper through `library_command_from`. Each of these reads its
 * values through an `Extractor`, which keeps only the first missing value as its error. Such
 * errors become usage errors against a freshly built tree, and `parse_cli` prints any exit and
 * ends the process.
 */
#include "cli/command_line.h"

#include <cstdlib>
#include <utility>

#include "cli/language.h"
#include "cli/messages.h"
#include "model/number_text.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace qel {

// Built on the first call and kept for the process. Dump's extraction reads "from" with the
// required `u64`, which records an error when the matches hold no value, so this text is set as
// --from's default_text.
const std::string& default_from_text() {
    static const std::string text = std::to_string(std::uint64_t{0});
    return text;
}

// `shortest_text(5.0)` gives the header's "5". Watch reads stable_secs with the required `f64`, so
// the definition carries this default as well.
const std::string& default_stable_secs_text() {
    static const std::string text = shortest_text(5.0);
    return text;
}

namespace {

// Builds the definitions with every catalogue text in one language.
class TreeBuilder {
public:
    // Every catalogue text the builder produces is looked up in `lang_`, so one tree never mixes
    // languages.
    explicit TreeBuilder(Language lang) : lang_(lang) {}

    // Copies the catalogue entry into an owned string, so each definition holds its own text.
    std::string text(Msg id) const { return std::string(catalog_text_in(lang_, id)); }

    // The id doubles as the long name (`flag("series", …)` gives --series). No short name is set,
    // and the value kind is Bool with the SetTrue action.
    static ArgDef flag(const std::string& id, std::string help) {
        ArgDef a;
        a.id = id;
        a.long_name = id;
        a.help = std::move(help);
        a.action = ArgAction::SetTrue;
        a.kind = ValueKind::Bool;
        return a;
    }

    // Id and long name are separate because some differ: watch's "stable_secs" is typed as
    // --stable-secs, and library's "dir" is typed as --library. Extraction always looks values up
    // by the id.
    static ArgDef option(const std::string& id, const std::string& long_name,
                         std::string value_name, std::string help, ValueKind kind) {
        ArgDef a;
        a.id = id;
        a.long_name = long_name;
        a.value_name = std::move(value_name);
        a.help = std::move(help);
        a.action = ArgAction::Set;
        a.kind = kind;
        return a;
    }

    // No long name is set. With `multiple`, the action is Append and multiple_values is set, so
    // every value is kept (laps' files); without it, a single Set value.
    static ArgDef positional(const std::string& id, std::string value_name, std::string help,
                             ValueKind kind, bool required, bool multiple) {
        ArgDef a;
        a.id = id;
        a.value_name = std::move(value_name);
        a.help = std::move(help);
        a.action = multiple ? ArgAction::Append : ArgAction::Set;
        a.kind = kind;
        a.required = required;
        a.multiple_values = multiple;
        return a;
    }

    // Args and subcommands are left empty for the caller to fill.
    static CommandDef command(const std::string& name, std::string about, std::string usage,
                              std::string help_template) {
        CommandDef c;
        c.name = name;
        c.about = std::move(about);
        c.usage = std::move(usage);
        c.help_template = std::move(help_template);
        return c;
    }

    // Help is global with the short name -h; version (-V) is not marked global. The subcommand
    // list is added before the version and the two requirement flags are set, and none of those
    // steps reads another.
    CommandDef top() const {
        CommandDef qel =
            command("qel", text(Msg::QelAbout), text(Msg::QelUsage), text(Msg::HelpWithCommands));
        ArgDef help;
        help.id = "help";
        help.short_name = 'h';
        help.long_name = "help";
        help.help = text(Msg::HelpHelp);
        help.action = ArgAction::Help;
        help.kind = ValueKind::Bool;
        help.global = true;
        qel.args.push_back(std::move(help));
        ArgDef version;
        version.id = "version";
        version.short_name = 'V';
        version.long_name = "version";
        version.help = text(Msg::VersionHelp);
        version.action = ArgAction::Version;
        version.kind = ValueKind::Bool;
        qel.args.push_back(std::move(version));
        add_subcommands(qel);
        qel.version = QEL_VERSION;
        qel.subcommand_required = true;
        qel.help_when_no_args = true;
        return qel;
    }

private:
    // Each call builds a fresh definition, so every command owns its own json flag.
    ArgDef json() const { return flag("json", text(Msg::JsonHelp)); }

    ArgDef file() const {
        return positional("file", text(Msg::FileValueName), text(Msg::FileHelp), ValueKind::Path,
                          true, false);
    }

    // allow_negative_numbers lets a value such as -5 be read as the step rather than as an option
    // name. Compare and export share this definition, and the header leaves range checks to the
    // commands.
    ArgDef step() const {
        ArgDef a = option("step", "step", "M", text(Msg::StepHelp), ValueKind::F64);
        a.allow_negative_numbers = true;
        return a;
    }

    // The commands are added in the same order as the `CliCommand` alternatives: info, channels,
    // laps, dump, compare, export, library, watch.
    void add_subcommands(CommandDef& qel) const {
        CommandDef info = command("info", text(Msg::InfoAbout), text(Msg::InfoUsage),
                                  text(Msg::HelpWithArguments));
        info.args = {file(), json()};
        qel.subcommands.push_back(std::move(info));

        CommandDef channels = command("channels", text(Msg::ChannelsAbout),
                                      text(Msg::ChannelsUsage), text(Msg::HelpWithArguments));
        channels.args = {file(), json()};
        qel.subcommands.push_back(std::move(channels));

        CommandDef laps = command("laps", text(Msg::LapsAbout), text(Msg::LapsUsage),
                                  text(Msg::HelpWithArguments));
        laps.args = {positional("files", text(Msg::FileValueName), text(Msg::FilesHelp),
                                ValueKind::Path, true, true),
                     json()};
        qel.subcommands.push_back(std::move(laps));

        CommandDef dump = command("dump", text(Msg::DumpAbout), text(Msg::DumpUsage),
                                  text(Msg::HelpWithArguments));
        {
            ArgDef chans = option("channels", "channels", text(Msg::ChannelsValueName),
                                  text(Msg::DumpChannelsHelp), ValueKind::Text);
            // Append with a comma delimiter joins repeated options: `--channels a,b --channels c`
            // gives a, b, c.
            chans.action = ArgAction::Append;
            chans.delimiter = ',';
            ArgDef from = option("from", "from", "N", text(Msg::DumpFromHelp), ValueKind::U64);
            from.default_text = default_from_text();
            dump.args = {file(), std::move(chans), std::move(from),
                         option("to", "to", "M", text(Msg::DumpToHelp), ValueKind::U64), json()};
        }
        qel.subcommands.push_back(std::move(dump));

        CommandDef compare = command("compare", text(Msg::CompareAbout), text(Msg::CompareUsage),
                                     text(Msg::HelpWithArguments));
        {
            // Like step, --at may be negative and is checked by the command, not here.
            ArgDef at = option("at", "at", "M", text(Msg::AtHelp), ValueKind::F64);
            at.allow_negative_numbers = true;
            compare.args = {positional("laps", text(Msg::LapValueName), text(Msg::CompareLapsHelp),
                                       ValueKind::Text, true, true),
                            step(), std::move(at), flag("series", text(Msg::SeriesHelp)), json()};
        }
        qel.subcommands.push_back(std::move(compare));

        CommandDef export_cmd = command("export", text(Msg::ExportAbout), text(Msg::ExportUsage),
                                        text(Msg::HelpWithArguments));
        // Export's json flag is built with `flag` and its own help text instead of `json()`, so
        // the id stays "json" while the help differs.
        export_cmd.args = {positional("lap", text(Msg::LapValueName), text(Msg::ExportLapHelp),
                                      ValueKind::Text, true, false),
                           flag("csv", text(Msg::CsvHelp)), flag("json", text(Msg::ExportJsonHelp)),
                           step()};
        qel.subcommands.push_back(std::move(export_cmd));

        qel.subcommands.push_back(library());
        qel.subcommands.push_back(watch());
    }

    // The folder option has id "dir" but long name --library. It is marked global, as help is, and
    // `cli_command_from` reads it from the library's matches before descending to the nested
    // subcommand.
    CommandDef library() const {
        CommandDef lib = command("library", text(Msg::LibraryAbout), text(Msg::LibraryUsage),
                                 text(Msg::HelpWithCommands));
        ArgDef dir = option("dir", "library", "FOLDER", text(Msg::LibraryDirHelp), ValueKind::Path);
        dir.global = true;
        lib.args.push_back(std::move(dir));
        add_library_subcommands(lib);
        lib.subcommand_required = true;
        lib.help_when_no_args = true;
        return lib;
    }

    // The required, repeatable paths argument shared by import, remove and include; only the help
    // text differs.
    ArgDef paths(Msg help) const {
        return positional("paths", text(Msg::PathValueName), text(help), ValueKind::Path, true,
                          true);
    }

    void add_library_subcommands(CommandDef& lib) const {
        CommandDef import = command("import", text(Msg::ImportAbout), text(Msg::ImportUsage),
                                    text(Msg::HelpWithArguments));
        import.args = {paths(Msg::ImportPathsHelp), json()};
        lib.subcommands.push_back(std::move(import));

        CommandDef list =
            command("list", text(Msg::ListAbout), text(Msg::ListUsage), text(Msg::HelpWithOptions));
        list.args = {option("track", "track", text(Msg::TrackValueName), text(Msg::TrackFilterHelp),
                            ValueKind::Text),
                     option("car", "car", text(Msg::CarValueName), text(Msg::CarFilterHelp),
                            ValueKind::Text),
                     json()};
        lib.subcommands.push_back(std::move(list));

        CommandDef show = command("show", text(Msg::ShowAbout), text(Msg::ShowUsage),
                                  text(Msg::HelpWithArguments));
        show.args = {positional("id", "ID", text(Msg::LapIdHelp), ValueKind::Text, true, false),
                     json()};
        lib.subcommands.push_back(std::move(show));

        CommandDef rebuild = command("rebuild", text(Msg::RebuildAbout), text(Msg::RebuildUsage),
                                     text(Msg::HelpWithOptions));
        rebuild.args = {json()};
        lib.subcommands.push_back(std::move(rebuild));

        CommandDef remove = command("remove", text(Msg::RemoveAbout), text(Msg::RemoveUsage),
                                    text(Msg::HelpWithArguments));
        remove.args = {paths(Msg::RemovePathsHelp), flag("exclude", text(Msg::ExcludeHelp)),
                       json()};
        lib.subcommands.push_back(std::move(remove));

        CommandDef excluded = command("excluded", text(Msg::ExcludedAbout),
                                      text(Msg::ExcludedUsage), text(Msg::HelpWithOptions));
        excluded.args = {json()};
        lib.subcommands.push_back(std::move(excluded));

        CommandDef include = command("include", text(Msg::IncludeAbout), text(Msg::IncludeUsage),
                                     text(Msg::HelpWithArguments));
        include.args = {paths(Msg::IncludePathsHelp), json()};
        lib.subcommands.push_back(std::move(include));
    }

    // The folder is an optional positional, so `v.dir` may be absent. Watch has its own --library
    // option with id "library", separate from the library command's global "dir".
    CommandDef watch() const {
        CommandDef w = command("watch", text(Msg::WatchAbout), text(Msg::WatchUsage),
                               text(Msg::HelpWithArguments));
        ArgDef stable =
            option("stable_secs", "stable-secs", "N", text(Msg::StableSecsHelp), ValueKind::F64);
        stable.allow_negative_numbers = true;
        stable.default_text = default_stable_secs_text();
        ArgDef exit_after =
            option("exit_after", "exit-after", "S", text(Msg::ExitAfterHelp), ValueKind::F64);
        exit_after.allow_negative_numbers = true;
        ArgDef retry = option("retry_secs", "retry-secs", "S,S,...", text(Msg::RetrySecsHelp),
                              ValueKind::Text);
        // allow_hyphen_values lets a value that starts with a hyphen reach the watch command as
        // typed text, which that command splits itself.
        retry.allow_hyphen_values = true;
        w.args = {
            positional("dir", "FOLDER", text(Msg::WatchDirHelp), ValueKind::Path, false, false),
            std::move(stable),
            std::move(exit_after),
            std::move(retry),
            option("library", "library", "FOLDER", text(Msg::LibraryDirHelp), ValueKind::Path),
            flag("json", text(Msg::WatchJsonHelp))};
        return w;
    }

    Language lang_;
};

// Takes the typed values out of one command's matches; the first value
// missing where a field needs one becomes the error message.
class Extractor {
public:
    // Holds a reference to the matches, so it must not outlive them. Reads go through the
    // `remove_*` calls on the matches.
    explicit Extractor(ArgMatches& m) : m_(m) {}

    // When the value is absent, it records the error and returns an empty path, so extraction
    // carries on; callers check `error()` once after every field is read.
    std::filesystem::path path(const std::string& id) {
        auto v = m_.remove_string(id);
        if (!v) {
            missing(id);
            return std::filesystem::path();
        }
        return path_from_utf8(*v);
    }
    std::optional<std::filesystem::path> optional_path(const std::string& id) {
        auto v = m_.remove_string(id);
        if (!v) return std::nullopt;
        return path_from_utf8(*v);
    }
    // There is no missing check: an absent id gives an empty vector. Any required count rests on
    // the definition, which marks these positionals required.
    std::vector<std::filesystem::path> paths(const std::string& id) {
        std::vector<std::filesystem::path> out;
        for (auto& s : m_.remove_strings(id)) out.push_back(path_from_utf8(s));
        return out;
    }
    std::string text(const std::string& id) {
        auto v = m_.remove_string(id);
        if (!v) {
            missing(id);
            return std::string();
        }
        return std::move(*v);
    }
    // Optional getters never record an error; absence simply stays `nullopt`.
    std::optional<std::string> optional_text(const std::string& id) { return m_.remove_string(id); }
    std::vector<std::string> texts(const std::string& id) { return m_.remove_strings(id); }
    bool flag(const std::string& id) {
        auto v = m_.remove_bool(id);
        if (!v) {
            missing(id);
            return false;
        }
        return *v;
    }
    std::uint64_t u64(const std::string& id) {
        auto v = m_.remove_u64(id);
        if (!v) {
            missing(id);
            return 0;
        }
        return *v;
    }
    std::optional<std::uint64_t> optional_u64(const std::string& id) { return m_.remove_u64(id); }
    double f64(const std::string& id) {
        auto v = m_.remove_f64(id);
        if (!v) {
            missing(id);
            return 0.0;
        }
        return *v;
    }
    std::optional<double> optional_f64(const std::string& id) { return m_.remove_f64(id); }

    const std::optional<std::string>& error() const { return error_; }

private:
    // Only the first missing id is kept. For show, "id" is read before "json", so a match lacking
    // both reports "id".
    void missing(const std::string& id) {
        if (!error_) error_ = "the following required argument was not provided: " + id;
    }

    ArgMatches& m_;
    std::optional<std::string> error_;
};

constexpr const char* k_no_subcommand = "a subcommand is required but one was not provided";

std::string unrecognized(const std::string& name) {
    return "the subcommand '" + name + "' wasn't recognized";
}

// The library alternative, or the error message.
std::variant<LibraryCommand, std::string> library_command_from(SubcommandMatch sub) {
    namespace lc = library_command;
    Extractor x(sub.matches);
    LibraryCommand out;
    const std::string& name = sub.name;
    if (name == "import") {
        lc::Import v;
        v.paths = x.paths("paths");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "list") {
        lc::List v;
        v.track = x.optional_text("track");
        v.car = x.optional_text("car");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "show") {
        lc::Show v;
        v.id = x.text("id");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "rebuild") {
        // Rebuild and Excluded carry only the json flag, so they are built by aggregate
        // initialisation.
        out = lc::Rebuild{x.flag("json")};
    } else if (name == "remove") {
        lc::Remove v;
        v.paths = x.paths("paths");
        v.exclude = x.flag("exclude");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "excluded") {
        out = lc::Excluded{x.flag("json")};
    } else if (name == "include") {
        lc::Include v;
        v.paths = x.paths("paths");
        v.json = x.flag("json");
        out = std::move(v);
    } else {
        return unrecognized(name);
    }
    if (x.error()) return *x.error();
    return out;
}

// The command alternative, or the error message.
std::variant<CliCommand, std::string> cli_command_from(SubcommandMatch sub) {
    namespace cc = cli_command;
    Extractor x(sub.matches);
    CliCommand out;
    const std::string& name = sub.name;
    if (name == "info") {
        cc::Info v;
        v.file = x.path("file");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "channels") {
        cc::Channels v;
        v.file = x.path("file");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "laps") {
        cc::Laps v;
        v.files = x.paths("files");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "dump") {
        cc::Dump v;
        v.file = x.path("file");
        v.channels = x.texts("channels");
        v.from = x.u64("from");
        v.to = x.optional_u64("to");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "compare") {
        cc::Compare v;
        v.laps = x.texts("laps");
        v.step = x.optional_f64("step");
        v.at = x.optional_f64("at");
        v.series = x.flag("series");
        v.json = x.flag("json");
        out = std::move(v);
    } else if (name == "export") {
        cc::Export v;
        v.lap = x.text("lap");
        v.csv = x.flag("csv");
        v.json = x.flag("json");
        v.step = x.optional_f64("step");
        out = std::move(v);
    } else if (name == "library") {
        LibraryArgs v;
        v.dir = x.optional_path("dir");
        // The nested subcommand is taken from the library's matches directly; `Extractor` has no
        // getter for subcommands. A missing one gives the same message as at the top level.
        auto lib_sub = sub.matches.remove_subcommand();
        if (!lib_sub) return std::string(k_no_subcommand);
        auto command = library_command_from(std::move(*lib_sub));
        // An error from the nested extraction is returned before this command's own check. The
        // only value read here is the optional dir, which never records one.
        if (auto* msg = std::get_if<std::string>(&command)) return std::move(*msg);
        v.command = std::move(std::get<LibraryCommand>(command));
        out = std::move(v);
    } else if (name == "watch") {
        WatchArgs v;
        v.dir = x.optional_path("dir");
        // Required `f64`: it relies on the definition's default text, so an omitted --stable-secs
        // still yields a value.
        v.stable_secs = x.f64("stable_secs");
        v.exit_after = x.optional_f64("exit_after");
        v.retry_secs = x.optional_text("retry_secs");
        v.library = x.optional_path("library");
        v.json = x.flag("json");
        out = std::move(v);
    } else {
        return unrecognized(name);
    }
    if (x.error()) return *x.error();
    return out;
}

}  // namespace

CommandDef build_cli_command_in(Language lang) { return TreeBuilder(lang).top(); }

// Help and version are taken out before the subcommand. `fail` builds a new tree, so every error
// found here shows the top-level usage line, even one from a subcommand's field.
CliOutcome cli_from_matches(Language lang, ArgMatches matches) {
    // Errors found here are reported against a tree built afresh, so the
    // usage line is the top-level one.
    auto fail = [lang](const std::string& message) -> CliOutcome {
        return usage_error(build_cli_command_in(lang), message);
    };
    Cli cli;
    cli.help = matches.remove_bool("help");
    cli.version = matches.remove_bool("version");
    auto sub = matches.remove_subcommand();
    if (!sub) return fail(k_no_subcommand);
    auto command = cli_command_from(std::move(*sub));
    if (auto* msg = std::get_if<std::string>(&command)) return fail(*msg);
    cli.command = std::move(std::get<CliCommand>(command));
    return cli;
}

CliOutcome parse_cli_args_in(Language lang, const std::vector<std::string>& args) {
    MatchOutcome matched;
    {
        // The tree lives only for the match.
        const CommandDef tree = build_cli_command_in(lang);
        matched = match_args(tree, args);
    }
    // Help, version and matching errors come back as the parser made them, without passing through
    // extraction.
    if (auto* exit = std::get_if<ParseExit>(&matched)) return std::move(*exit);
    return cli_from_matches(lang, std::move(std::get<ArgMatches>(matched)));
}

// The language comes from `current_language()` on each call.
CliOutcome parse_cli_args(const std::vector<std::string>& args) {
    return parse_cli_args_in(current_language(), args);
}

// A `ParseExit` is written to the descriptor it names and ends the process with its code. Only a
// successful parse returns, so the `std::get` below always finds a `Cli`.
Cli parse_cli(const std::vector<std::string>& args) {
    CliOutcome outcome = parse_cli_args(args);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
        // Nothing can be done about a failed write; the exit code stands.
        (void)write_all(exit->fd, exit->text);
        std::exit(exit->code);
    }
    return std::move(std::get<Cli>(outcome));
}

}  // namespace qel
