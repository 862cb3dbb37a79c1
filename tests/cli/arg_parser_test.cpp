// The generic parser: value parsers, and matching rules on a small tree.
#include "cli/arg_parser.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qel {

void PrintTo(const ParseExit& e, std::ostream* os) {
    *os << "{code " << e.code << ", fd " << e.fd << ", text:\n" << e.text << "}";
}

namespace {

// Each case pairs an input with the expected value, where nullopt means the parse must fail. The
// cases pin these rules: leading zeros and a single leading plus are accepted. The uint64 maximum
// parses, while one more fails instead of wrapping. A minus sign is rejected even on zero, as are
// surrounding spaces, hex, fractions, exponents, digit separators and non-ASCII digits.
TEST(U64Value, Table) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"+7", 7},
        {"007", 7},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"1_000", std::nullopt},
        {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& c : cases) {
        auto r = parse_u64_value(c.text);
        // Success or failure is compared first. The quotes around the input make the empty and
        // whitespace cases readable in the failure message.
        EXPECT_EQ(r.ok(), c.value.has_value()) << '"' << c.text << '"';
        // The value is read only when both sides expect success, so *r is never taken on a failed
        // result.
        if (r.ok() && c.value) {
            EXPECT_EQ(*r, *c.value) << c.text;
        }
    }
}

// The cases pin these rules: an optional sign, a point with digits on either side, and a signed
// exponent in either letter case. Case-insensitive inf and Infinity are accepted. Overflow gives a
// signed infinity rather than an error; underflow past the subnormal range gives zero, while a
// subnormal such as 4e-320 keeps its value. Partial words, NaN payloads, commas, spaces and
// repeated signs or points fail.
TEST(F64Value, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1", 1.0},
        {"-2", -2.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"2.5e+2", 250.0},
        {"0.1", 0.1},
        {"inf", inf},
        {"-Infinity", -inf},
        {"INF", inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1000000000000000000000000000000000000e999999999999999999999", inf},
        {"1e-400", 0.0},
        {"0.000000000000000000001e-320", 0.0},
        {"4e-320", 4e-320},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"--1", std::nullopt},
        {"1_000", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_f64_value(c.text);
        EXPECT_EQ(r.ok(), c.value.has_value()) << '"' << c.text << '"';
        if (r.ok() && c.value) {
            // Doubles are compared exactly, so "0.1" must round to the same nearest double as the
            // literal 0.1.
            EXPECT_EQ(*r, *c.value) << c.text;
        }
    }
    // NaN equals nothing, not even itself, so it cannot sit in the table. These spellings, in
    // mixed case and with either sign, are checked with isnan instead.
    for (const char* text : {"nan", "NaN", "-nAn", "+NAN"}) {
        auto r = parse_f64_value(text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_TRUE(std::isnan(*r)) << text;
    }
    // -1e-400 underflows to zero. Since -0.0 == 0.0 is true, only signbit can show that the sign
    // was kept.
    auto tiny = parse_f64_value("-1e-400");
    ASSERT_TRUE(tiny.ok());
    EXPECT_TRUE(*tiny == 0.0 && std::signbit(*tiny));
}

// A small tree: a global --dir on "tool", a subcommand "run" with a short
// flag, a number with a default, and a required positional.
CommandDef small_tree() {
    CommandDef root;
    root.name = "tool";
    root.version = "1.0";
    // The braces here are plain text. The Exits test expects this text printed unchanged, so text
    // put in for a tag is not searched for further tags.
    root.about = "About {not a tag}";
    root.usage = "tool CMD";
    // The help page is this template with each known brace tag replaced by its section. The
    // expected top_help keeps {unknown} literally and keeps the '|' separators between sections.
    root.help_template = "{about}|{usage}|{unknown}|{subcommands}|{options}";
    // With no arguments the help page is the exit, with code 2 on fd 2. A lone "--" is an
    // argument, so it gives the missing-subcommand error instead.
    root.subcommand_required = true;
    root.help_when_no_args = true;
    ArgDef help;
    help.id = "help";
    help.short_name = 'h';
    help.long_name = "help";
    help.help = "Help";
    help.action = ArgAction::Help;
    // Because help is global, -h defined on the root is still matched after "run", as in the "-qh"
    // and "-hz" cases.
    help.global = true;
    ArgDef dir;
    dir.id = "dir";
    dir.long_name = "dir";
    dir.value_name = "DIR";
    dir.help = "Folder";
    dir.kind = ValueKind::Path;
    // Being global, dir is stored on the top-level matches even when it is written after "run". It
    // also counts as one argument across both levels, so giving it before and after "run" is a
    // repeat.
    dir.global = true;
    root.args = {help, dir};

    CommandDef run;
    run.name = "run";
    run.about = "Runs";
    run.usage = "tool run <X>";
    run.help_template = "{positionals}#{options}";
    ArgDef quiet;
    quiet.id = "quiet";
    quiet.short_name = 'q';
    quiet.help = "Quiet";
    quiet.action = ArgAction::SetTrue;
    quiet.kind = ValueKind::Bool;
    ArgDef count;
    count.id = "count";
    count.long_name = "count";
    count.value_name = "N";
    count.help = "Count";
    count.kind = ValueKind::U64;
    // The default text is parsed with the argument's kind when --count is absent, so remove_u64
    // yields 3.
    count.default_text = "3";
    ArgDef x;
    x.id = "x";
    x.value_name = "X";
    x.help = "Ä thing";
    x.kind = ValueKind::Text;
    // With neither a short nor a long name, x is matched by position. Required means a run without
    // it is a usage error.
    x.required = true;
    run.args = {quiet, count, x};
    root.subcommands = {run};
    return root;
}

TEST(ArgMatching, GlobalValuesStayWithTheirCommandAndDefaultsApply) {
    const CommandDef tree = small_tree();
    // "--dir=D" comes after the positional "v" and still belongs to the root, because dir is
    // global.
    MatchOutcome outcome = match_args(tree, {"run", "-q", "v", "--dir=D"});
    ASSERT_TRUE(std::holds_alternative<ArgMatches>(outcome));
    ArgMatches& top = std::get<ArgMatches>(outcome);
    EXPECT_EQ(top.remove_string("dir"), "D");
    // remove_subcommand hands over the chosen subcommand's name together with its own matches.
    auto sub = top.remove_subcommand();
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(sub->name, "run");
    EXPECT_FALSE(sub->matches.contains("dir"));
    // Each remove_* call takes the value out of the matches, so the order of these calls does not
    // matter but a second call finds nothing.
    EXPECT_EQ(sub->matches.remove_bool("quiet"), true);
    EXPECT_EQ(sub->matches.remove_u64("count"), 3u);
    EXPECT_EQ(sub->matches.remove_string("x"), "v");
    // A removed value is gone.
    EXPECT_FALSE(sub->matches.remove_string("x").has_value());
}

// Help exits are code 0 on fd 1; error exits are usage_error of the command where the error arose.
// The cases show these rules: an unknown letter after h in a cluster still gives help ("-hz"), but
// an unknown letter without h is an error ("-qz"). A SetTrue flag cannot repeat or take "=1".
// "--=1" is reported as the bare "--".
TEST(ArgMatching, Exits) {
    const CommandDef tree = small_tree();
    // Short and long columns line up: an option without a short name is indented to where "-h, "
    // would end.
    const std::string top_help =
        "About {not a tag}|tool CMD|{unknown}|  run  Runs|  -h, --help       Help\n"
        "      --dir <DIR>  Folder\n";
    // Own options first, then the inherited ones of the nearest ancestor.
    const std::string run_help =
        "  <X>  Ä thing#  -q               Quiet\n"
        "      --count <N>  Count\n"
        "  -h, --help       Help\n"
        "      --dir <DIR>  Folder\n";
    const struct {
        std::vector<std::string> args;
        ParseExit exit;
    } cases[] = {
        {{}, {2, 2, top_help}},
        {{"-h"}, {0, 1, top_help}},
        {{"run", "-qh"}, {0, 1, run_help}},
        {{"run", "-hz"}, {0, 1, run_help}},
        {{"run", "-qz"},
         usage_error(small_tree().subcommands[0], "unexpected argument '-z' found")},
        {{"run", "-\xc3\xa4"},
         usage_error(small_tree().subcommands[0], "unexpected argument '-\xc3\xa4' found")},
        {{"run", "-qq", "v"},
         usage_error(small_tree().subcommands[0],
                     "the argument '-q' cannot be used multiple times")},
        {{"run", "-q=1", "v"},
         usage_error(small_tree().subcommands[0],
                     "unexpected value '1' for '-q' found; no more were expected")},
        // "--" alone is an argument: no help page, a missing subcommand.
        {{"--"}, usage_error(small_tree(), "a subcommand is required but one was not provided")},
        {{"--", "run"}, usage_error(small_tree(), "unexpected argument 'run' found")},
        {{"run", "--=1"},
         usage_error(small_tree().subcommands[0], "unexpected argument '--' found")},
        {{"--dir", "a", "run", "--dir", "b", "v"},
         usage_error(small_tree().subcommands[0],
                     "the argument '--dir <DIR>' cannot be used multiple times")},
    };
    // PrintToString of the argument vector names the failing case, since several cases share an
    // expected exit.
    for (const auto& c : cases) {
        MatchOutcome outcome = match_args(tree, c.args);
        ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome)) << testing::PrintToString(c.args);
        EXPECT_EQ(std::get<ParseExit>(outcome), c.exit) << testing::PrintToString(c.args);
    }
}

// The error layout is: the message line, a blank line, the command's own usage string, a blank
// line, then the --help hint.
TEST(ArgMatching, ErrorLayout) {
    EXPECT_EQ(usage_error(small_tree(), "boom").text,
              "error: boom\n\nUsage: tool CMD\n\nFor more information, try '--help'.\n");
}

}  // namespace
}  // namespace qel
