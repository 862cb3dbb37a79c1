/*
 * Matches a list of command-line arguments against a tree of CommandDefs and returns either the
 * collected ArgMatches or a ParseExit holding help, version or error text. Matcher keeps a stack
 * of Levels, one per subcommand entered. For each argument it dispatches to long-option,
 * short-cluster or positional handling, which parse values through parse_u64_value and
 * parse_f64_value and store them under the level that defines the option. At the end, finish
 * checks required subcommands and arguments and applies defaults. The levels are then nested so
 * the root's matches hold the chain of subcommands, which callers take apart with the remove_*
 * methods.
 */
#include "cli/arg_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "model/text.h"

namespace qel {

// ---------------------------------------------------------------------------
// ArgMatches

ArgMatches::ArgMatches() = default;
ArgMatches::ArgMatches(ArgMatches&&) noexcept = default;
ArgMatches& ArgMatches::operator=(ArgMatches&&) noexcept = default;
ArgMatches::~ArgMatches() = default;

namespace {

// Erases the entry even when its first value is not a T. Only the first value is returned, and any
// later ones are dropped.
template <class T>
std::optional<T> take_single(std::map<std::string, std::vector<ArgValue>>& values,
                             const std::string& id) {
    auto it = values.find(id);
    if (it == values.end()) return std::nullopt;
    std::vector<ArgValue> list = std::move(it->second);
    values.erase(it);
    if (list.empty()) return std::nullopt;
    if (T* v = std::get_if<T>(&list.front())) return std::move(*v);
    return std::nullopt;
}

}  // namespace

std::optional<bool> ArgMatches::remove_bool(const std::string& id) {
    return take_single<bool>(values_, id);
}
std::optional<std::string> ArgMatches::remove_string(const std::string& id) {
    return take_single<std::string>(values_, id);
}
std::optional<std::uint64_t> ArgMatches::remove_u64(const std::string& id) {
    return take_single<std::uint64_t>(values_, id);
}
std::optional<double> ArgMatches::remove_f64(const std::string& id) {
    return take_single<double>(values_, id);
}

// Values of other alternatives are skipped. The entry is erased either way, so a second call
// returns an empty list.
std::vector<std::string> ArgMatches::remove_strings(const std::string& id) {
    std::vector<std::string> out;
    auto it = values_.find(id);
    if (it == values_.end()) return out;
    for (auto& v : it->second) {
        if (auto* s = std::get_if<std::string>(&v)) out.push_back(std::move(*s));
    }
    values_.erase(it);
    return out;
}

// Resets the stored subcommand, so only the first call returns it.
std::optional<SubcommandMatch> ArgMatches::remove_subcommand() {
    if (!subcommand_) return std::nullopt;
    SubcommandMatch out = std::move(*subcommand_);
    subcommand_.reset();
    return out;
}

// Replaces any subcommand set before.
void ArgMatches::set_subcommand(std::string name, ArgMatches matches) {
    subcommand_ =
        std::make_unique<SubcommandMatch>(SubcommandMatch{std::move(name), std::move(matches)});
}

// ---------------------------------------------------------------------------
// Value parsers

Result<std::uint64_t, std::string> parse_u64_value(std::string_view text) {
    // A leading '+' is accepted. A '-' falls through to the invalid-digit error, as does "+" on
    // its own.
    if (text.empty()) return Err{std::string("cannot parse integer from empty string")};
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return Err{std::string("invalid digit found in string")};
    std::uint64_t value = 0;
    bool too_large = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return Err{std::string("invalid digit found in string")};
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + d > max without overflowing. Scanning continues after an overflow, so
        // a later bad character still reports an invalid digit. Example: 18446744073709551615
        // passes (1844674407370955161 is not above (max - 5) / 10), while ...616 fails.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) too_large = true;
        value = value * 10 + d;
    }
    if (too_large) return Err{std::string("number too large to fit in target type")};
    return value;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only ASCII capitals; `lower` must already be lowercase.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// For a decimal text whose value is outside the range of double: whether it
// is too large (true) or too small (false). `int_part`, `frac_part` are the
// digits around the point, `exponent` the written exponent (saturated).
bool decimal_overflows(std::string_view int_part, std::string_view frac_part,
                       std::int64_t exponent) {
    // order is the decimal exponent of the first nonzero digit: "123" gives 2, and "0.001" (two
    // zeros after the point) gives -3. With exponent 400, "1e400" gives 400 > 0, so it is too
    // large; "0.001e-400" gives -403, so it is too small.
    std::size_t lead = 0;
    while (lead < int_part.size() && int_part[lead] == '0') ++lead;
    std::int64_t order;
    if (lead < int_part.size()) {
        order = static_cast<std::int64_t>(int_part.size() - lead) - 1;
    } else {
        std::size_t z = 0;
        while (z < frac_part.size() && frac_part[z] == '0') ++z;
        order = -static_cast<std::int64_t>(z) - 1;
    }
    return order + exponent > 0;
}

}  // namespace

// The sign is stripped first and applied at the end, so "-0" yields -0.0 and the sign never
// reaches from_chars.
Result<double, std::string> parse_f64_value(std::string_view text) {
    const std::string invalid = "invalid float literal";
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ascii_lower(rest, "inf") || equals_ascii_lower(rest, "infinity")) {
        return sign * std::numeric_limits<double>::infinity();
    }
    // copysign gives "-nan" a set sign bit.
    if (equals_ascii_lower(rest, "nan")) {
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    // digits [ "." digits ] [ ("e"|"E") [sign] digits ], at least one mantissa digit.
    std::size_t i = 0;
    const std::size_t int_start = i;
    while (i < rest.size() && is_digit(rest[i])) ++i;
    const std::string_view int_part = rest.substr(int_start, i - int_start);
    std::string_view frac_part;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        const std::size_t frac_start = i;
        while (i < rest.size() && is_digit(rest[i])) ++i;
        frac_part = rest.substr(frac_start, i - frac_start);
    }
    if (int_part.empty() && frac_part.empty()) return Err{invalid};
    std::int64_t exponent = 0;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
            exp_negative = rest[i] == '-';
            ++i;
        }
        const std::size_t exp_start = i;
        while (i < rest.size() && is_digit(rest[i])) {
            // Stops accumulating once the exponent reaches 1e9, so a long run of digits cannot
            // overflow it. The value stays far beyond any double's range, which is all
            // decimal_overflows needs.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (rest[i] - '0');
            ++i;
        }
        if (i == exp_start) return Err{invalid};
        if (exp_negative) exponent = -exponent;
    }
    // The grammar check rejects forms that from_chars would handle itself, such as hex or a bare
    // "." with no digits; "1." and ".5" pass.
    if (i != rest.size()) return Err{invalid};

    double magnitude = 0.0;
    const auto res = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude,
                                     std::chars_format::general);
    // from_chars signals overflow and underflow the same way, so the direction is worked out from
    // the digits: an overflow becomes infinity and an underflow becomes 0.
    if (res.ec == std::errc::result_out_of_range) {
        magnitude = decimal_overflows(int_part, frac_part, exponent)
                        ? std::numeric_limits<double>::infinity()
                        : 0.0;
    } else if (res.ec != std::errc() || res.ptr != rest.data() + rest.size()) {
        return Err{invalid};
    }
    return negative ? -magnitude : magnitude;
}

// ---------------------------------------------------------------------------
// Help rendering

namespace {

// Appended to every usage error.
constexpr std::string_view k_hint = "For more information, try '--help'.";

bool takes_value(const ArgDef& a) {
    return a.action == ArgAction::Set || a.action == ArgAction::Append;
}

// A required positional shows as <name> and an optional one as [name]; "..." marks one that takes
// several values.
std::string positional_display(const ArgDef& a) {
    std::string out = a.required ? "<" + a.value_name + ">" : "[" + a.value_name + "]";
    if (a.multiple_values) out += "...";
    return out;
}

std::string option_display(const ArgDef& a) {
    std::string out;
    if (a.short_name != 0) {
        out += '-';
        out += a.short_name;
        if (!a.long_name.empty()) out += ", ";
    } else {
        // Four blanks stand in for "-x, ", so long-only options line up with those that also have
        // a short name.
        out += "    ";
    }
    if (!a.long_name.empty()) out += "--" + a.long_name;
    if (takes_value(a)) out += " <" + a.value_name + ">";
    return out;
}

// The name of an argument as error messages quote it.
std::string arg_display(const ArgDef& a) {
    if (a.is_positional()) return positional_display(a);
    std::string out = a.long_name.empty() ? std::string("-") + a.short_name : "--" + a.long_name;
    if (takes_value(a)) out += " <" + a.value_name + ">";
    return out;
}

// Two aligned columns, each line indented by two blanks.
std::string render_list(const std::vector<std::pair<std::string, std::string>>& rows) {
    // Widths are counted in code points rather than bytes. With first columns "-a" and "--all",
    // width is 5, so every second column starts 2 + 5 + 2 = 9 characters in.
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, code_point_count(r.first));
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) out += '\n';
        out += "  ";
        out += rows[i].first;
        out.append(width - code_point_count(rows[i].first) + 2, ' ');
        out += rows[i].second;
    }
    return out;
}

}  // namespace

// Fills cmd.help_template. The tags {about}, {usage}, {subcommands}, {positionals} and {options}
// are replaced, and the inherited globals are listed after the command's own options.
std::string render_help(const CommandDef& cmd, const std::vector<const ArgDef*>& inherited) {
    std::vector<std::pair<std::string, std::string>> subcommands, positionals, options;
    for (const auto& sub : cmd.subcommands) subcommands.emplace_back(sub.name, sub.about);
    for (const auto& a : cmd.args) {
        if (a.is_positional()) {
            positionals.emplace_back(positional_display(a), a.help);
        } else {
            options.emplace_back(option_display(a), a.help);
        }
    }
    for (const ArgDef* a : inherited) options.emplace_back(option_display(*a), a->help);

    std::string out;
    const std::string_view tpl = cmd.help_template;
    std::size_t i = 0;
    while (i < tpl.size()) {
        if (tpl[i] == '{') {
            const std::size_t close = tpl.find('}', i);
            if (close != std::string_view::npos) {
                const std::string_view tag = tpl.substr(i + 1, close - i - 1);
                bool known = true;
                if (tag == "about") {
                    out += cmd.about;
                } else if (tag == "usage") {
                    out += cmd.usage;
                } else if (tag == "subcommands") {
                    out += render_list(subcommands);
                } else if (tag == "positionals") {
                    out += render_list(positionals);
                } else if (tag == "options") {
                    out += render_list(options);
                } else {
                    known = false;
                }
                // An unknown tag or a '{' with no closing '}' is copied one character at a time,
                // so the text after the brace still gets scanned for tags.
                if (known) {
                    i = close + 1;
                    continue;
                }
            }
        }
        out += tpl[i];
        ++i;
    }
    // The output always ends with a newline added after the template.
    out += '\n';
    return out;
}

// The text reads "error: <message>", a blank line, "Usage: <usage>", a blank line, then the hint.
ParseExit usage_error(const CommandDef& cmd, std::string_view message) {
    std::string text = "error: ";
    text += message;
    text += "\n\nUsage: ";
    text += cmd.usage;
    text += "\n\n";
    text += k_hint;
    text += '\n';
    return ParseExit{2, 2, std::move(text)};
}

// ---------------------------------------------------------------------------
// Matching

namespace {

// One Level exists for the root and one for each subcommand entered. next_positional indexes the
// command's positional arguments in declaration order.
struct Level {
    const CommandDef* cmd;
    ArgMatches matches;
    std::size_t next_positional = 0;
    std::size_t token_count = 0;  // arguments seen after the command's name
};

class Matcher {
public:
    Matcher(const CommandDef& root, const std::vector<std::string>& args) : args_(args) {
        levels_.push_back(Level{&root, ArgMatches{}});
    }

    MatchOutcome run() {
        std::size_t i = 0;
        while (i < args_.size()) {
            const std::string& arg = args_[i];
            // The count goes to the innermost level, including "--" and a subcommand's own name,
            // which is counted on its parent before the new level is pushed.
            ++levels_.back().token_count;
            std::optional<ParseExit> exit;
            // Only the first "--" switches modes. After it, every argument, including a later
            // "--", is treated as positional and no subcommand can be entered.
            if (!trailing_ && arg == "--") {
                trailing_ = true;
                ++i;
                continue;
            }
            // "--" itself is handled above. A lone "-" is one character long, so it reaches
            // positional.
            if (!trailing_ && arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
                exit = long_option(i);
            } else if (!trailing_ && arg.size() > 1 && arg[0] == '-') {
                exit = short_cluster(i);
            } else {
                exit = positional(arg);
                ++i;
            }
            // long_option and short_cluster advance i themselves, because they may consume the
            // next argument as a value.
            if (exit) return std::move(*exit);
        }
        if (auto exit = finish()) return std::move(*exit);
        // Nest the levels: each one holds the next as its subcommand.
        while (levels_.size() > 1) {
            Level last = std::move(levels_.back());
            levels_.pop_back();
            levels_.back().matches.set_subcommand(last.cmd->name, std::move(last.matches));
        }
        // Only the root's matches are returned, and they now hold the whole chain.
        return std::move(levels_.front().matches);
    }

private:
    const CommandDef& current() const { return *levels_.back().cmd; }

    // The option named by `match` on the current command or a global one of an
    // ancestor; with the index of the level whose matches keep its values.
    template <class Pred>
    std::pair<const ArgDef*, std::size_t> find_option(Pred match) const {
        // Searches from the innermost level outward. The innermost level offers all of its
        // options, while ancestors offer only global ones, so an own option shadows an ancestor's
        // global option of the same name.
        for (std::size_t l = levels_.size(); l-- > 0;) {
            const bool own = l + 1 == levels_.size();
            for (const auto& a : levels_[l].cmd->args) {
                if (a.is_positional() || (!own && !a.global)) continue;
                if (match(a)) return {&a, l};
            }
        }
        return {nullptr, 0};
    }

    std::vector<const ArgDef*> inherited_globals() const {
        std::vector<const ArgDef*> out;
        // Starts at the parent of the current level, so a root-only stack gives an empty list. The
        // closest ancestor's globals come first.
        for (std::size_t l = levels_.size() - 1; l-- > 0;) {
            for (const auto& a : levels_[l].cmd->args) {
                if (a.global && !a.is_positional()) out.push_back(&a);
            }
        }
        return out;
    }

    ParseExit error(std::string_view message) const { return usage_error(current(), message); }

    ParseExit unexpected(std::string_view arg) const {
        return error("unexpected argument '" + utf8_lossy(arg) + "' found");
    }

    ParseExit help_exit() const {
        return ParseExit{0, 1, render_help(current(), inherited_globals())};
    }

    // Help, version, or a flag; nullopt when the walk goes on.
    std::optional<ParseExit> no_value_action(const ArgDef& a, std::size_t level) {
        switch (a.action) {
            case ArgAction::Help: return help_exit();
            case ArgAction::Version:
                // Prints the root's name with the version of the command that defines the option.
                return ParseExit{
                    0, 1, levels_.front().cmd->name + " " + levels_[level].cmd->version + "\n"};
            default: break;
        }
        // Help and Version return above, so they are never recorded in seen_ and may repeat.
        if (auto exit = note_occurrence(a)) return exit;
        levels_[level].matches.push(a.id, true);
        return std::nullopt;
    }

    std::optional<ParseExit> note_occurrence(const ArgDef& a) {
        if (a.action == ArgAction::Append) return std::nullopt;
        // seen_ holds definitions from every level, so an option may be used only once per parse,
        // whichever level it is given on.
        if (!seen_.insert(&a).second) {
            return error("the argument '" + arg_display(a) + "' cannot be used multiple times");
        }
        return std::nullopt;
    }

    // Parses one value of `a` and keeps it in the matches of `level`.
    std::optional<ParseExit> store_value(const ArgDef& a, std::size_t level,
                                         const std::string& raw) {
        ArgMatches& m = levels_[level].matches;
        // Path values may hold any bytes; every other kind must be valid UTF-8.
        if (a.kind != ValueKind::Path && !is_valid_utf8(raw)) {
            return error("invalid UTF-8 was detected in one or more arguments");
        }
        auto invalid = [&](const std::string& reason) {
            return error("invalid value '" + raw + "' for '" + arg_display(a) + "': " + reason);
        };
        auto push_one = [&](std::string_view item) -> std::optional<ParseExit> {
            switch (a.kind) {
                case ValueKind::U64: {
                    auto v = parse_u64_value(item);
                    if (!v) return invalid(v.error());
                    m.push(a.id, *v);
                    break;
                }
                case ValueKind::F64: {
                    auto v = parse_f64_value(item);
                    if (!v) return invalid(v.error());
                    m.push(a.id, *v);
                    break;
                }
                case ValueKind::Bool: return invalid("a flag takes no value");
                case ValueKind::Path:
                case ValueKind::Text: m.push(a.id, std::string(item)); break;
            }
            return std::nullopt;
        };
        // With a delimiter, each piece becomes its own value: "1,,2" yields an empty middle piece,
        // which a U64 option rejects. Pieces stored before a failing one stay stored.
        if (a.delimiter == 0) return push_one(raw);
        std::size_t start = 0;
        while (true) {
            const std::size_t end = raw.find(a.delimiter, start);
            const std::string_view item = std::string_view(raw).substr(
                start, end == std::string::npos ? std::string::npos : end - start);
            if (auto exit = push_one(item)) return exit;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return std::nullopt;
    }

    // Whether `next` may serve as the value of `a` when it stands alone.
    bool can_be_value(const ArgDef& a, const std::string& next) const {
        if (a.allow_hyphen_values) return true;
        if (next.size() <= 1 || next[0] != '-') return true;
        // parse_f64_value also accepts "-inf" and "-nan", so these count as negative numbers here
        // too.
        return a.allow_negative_numbers && parse_f64_value(next).ok();
    }

    // Takes the value of `a` from the following argument; advances `i`.
    std::optional<ParseExit> value_from_next(const ArgDef& a, std::size_t level, std::size_t& i) {
        if (i + 1 >= args_.size() || !can_be_value(a, args_[i + 1])) {
            return error("a value is required for '" + arg_display(a) + "' but none was supplied");
        }
        ++i;
        // The consumed value counts as a token of the current level.
        ++levels_.back().token_count;
        return store_value(a, level, args_[i]);
    }

    std::optional<ParseExit> long_option(std::size_t& i) {
        const std::string& arg = args_[i];
        const std::size_t eq = arg.find('=');
        // Splits at the first '=', so in "--x=a=b" the value is "a=b".
        const std::string name =
            arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        auto [def, level] = find_option(
            [&](const ArgDef& a) { return !a.long_name.empty() && a.long_name == name; });
        if (def == nullptr) return unexpected("--" + name);
        if (!takes_value(*def)) {
            if (eq != std::string::npos) {
                return error("unexpected value '" + utf8_lossy(arg.substr(eq + 1)) + "' for '--" +
                             name + "' found; no more were expected");
            }
            ++i;
            return no_value_action(*def, level);
        }
        // The occurrence is checked before the value is read, so a repeated option is reported
        // even when it has no value.
        if (auto exit = note_occurrence(*def)) return exit;
        std::optional<ParseExit> exit;
        if (eq != std::string::npos) {
            exit = store_value(*def, level, arg.substr(eq + 1));
        } else {
            exit = value_from_next(*def, level, i);
        }
        // After value_from_next, i points at the value, so this step moves past it.
        ++i;
        return exit;
    }

    std::optional<ParseExit> short_cluster(std::size_t& i) {
        const std::string& arg = args_[i];
        // Each byte is a short option: "-vq" sets both v and q. The first option that takes a
        // value consumes the rest of the argument, as in "-ofile" or "-o=file", or the next
        // argument when it is last in the cluster.
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const char c = arg[j];
            auto [def, level] = find_option([&](const ArgDef& a) { return a.short_name == c; });
            if (def == nullptr) {
                // Quote the whole character, also when it is not ASCII.
                std::size_t end = j + 1;
                while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80)
                    ++end;
                return unexpected("-" + arg.substr(j, end - j));
            }
            if (!takes_value(*def)) {
                if (j + 1 < arg.size() && arg[j + 1] == '=') {
                    return error("unexpected value '" + utf8_lossy(arg.substr(j + 2)) + "' for '-" +
                                 std::string(1, c) + "' found; no more were expected");
                }
                if (auto exit = no_value_action(*def, level)) return exit;
                continue;
            }
            if (auto exit = note_occurrence(*def)) return exit;
            std::optional<ParseExit> exit;
            if (j + 1 < arg.size()) {
                const std::size_t start = arg[j + 1] == '=' ? j + 2 : j + 1;
                exit = store_value(*def, level, arg.substr(start));
            } else {
                exit = value_from_next(*def, level, i);
            }
            ++i;
            return exit;
        }
        // The whole cluster was made of flags.
        ++i;
        return std::nullopt;
    }

    std::optional<ParseExit> positional(const std::string& arg) {
        const CommandDef& cmd = current();
        // Subcommand names are checked before the positional slots, so a value equal to a
        // subcommand's name enters that subcommand.
        if (!cmd.subcommands.empty() && !trailing_) {
            for (const auto& sub : cmd.subcommands) {
                if (sub.name == arg) {
                    levels_.push_back(Level{&sub, ArgMatches{}});
                    return std::nullopt;
                }
            }
        }
        std::vector<const ArgDef*> slots;
        for (const auto& a : cmd.args) {
            if (a.is_positional()) slots.push_back(&a);
        }
        Level& level = levels_.back();
        if (level.next_positional >= slots.size()) {
            // This branch applies only to a command with subcommands and no positional arguments,
            // where a stray word is reported as an unknown subcommand.
            if (!cmd.subcommands.empty() && slots.empty() && !trailing_) {
                return error("unrecognized subcommand '" + utf8_lossy(arg) + "'");
            }
            return unexpected(arg);
        }
        const ArgDef& slot = *slots[level.next_positional];
        // A slot taking several values never advances, so it takes every positional that follows.
        if (!slot.multiple_values) ++level.next_positional;
        return store_value(slot, levels_.size() - 1, arg);
    }

    // End of the arguments: missing subcommand or arguments, then defaults.
    std::optional<ParseExit> finish() {
        const Level& last = levels_.back();
        // Only the innermost level is checked. If it requires a subcommand, none followed it.
        if (last.cmd->subcommand_required) {
            if (last.cmd->help_when_no_args && last.token_count == 0) {
                return ParseExit{2, 2, render_help(*last.cmd, inherited_globals())};
            }
            return error("a subcommand is required but one was not provided");
        }
        // Levels are checked from the innermost outward, and only the first level that is missing
        // arguments is reported.
        for (std::size_t l = levels_.size(); l-- > 0;) {
            std::string missing;
            for (const auto& a : levels_[l].cmd->args) {
                if (a.required && !levels_[l].matches.contains(a.id))
                    missing += "\n  " + arg_display(a);
            }
            if (!missing.empty()) {
                return usage_error(*levels_[l].cmd,
                                   "the following required arguments were not provided:" + missing);
            }
        }
        for (std::size_t l = 0; l < levels_.size(); ++l) {
            for (const auto& a : levels_[l].cmd->args) {
                if (levels_[l].matches.contains(a.id)) continue;
                // Absent SetTrue flags are stored as false, and default texts go through
                // store_value, so a bad default fails in the same way as a bad argument.
                if (a.action == ArgAction::SetTrue) {
                    levels_[l].matches.push(a.id, false);
                } else if (a.default_text) {
                    if (auto exit = store_value(a, l, *a.default_text)) return exit;
                }
            }
        }
        return std::nullopt;
    }

    // A reference to the caller's list, which must outlive the Matcher; match_args keeps it alive
    // for the whole run.
    const std::vector<std::string>& args_;
    std::vector<Level> levels_;
    std::set<const ArgDef*> seen_;
    // Once set, it stays set for the rest of the parse.
    bool trailing_ = false;
};

}  // namespace

// Each call uses a fresh Matcher, so no state carries over between parses.
MatchOutcome match_args(const CommandDef& root, const std::vector<std::string>& args) {
    return Matcher(root, args).run();
}

}  // namespace qel
