/*
 * Tests how the QEL_LANG value is turned into a language and an optional warning, and checks
 * message builders in both languages. As the cases show, the value is trimmed and compared
 * case-insensitively against "en" and "pl"; unset or blank gives English with no warning, and
 * anything else gives English plus a warning that quotes the trimmed value.
 */
#include "cli/language.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(LanguageChoice, Values) {
    struct Case {
        std::optional<std::string> env;
        Language lang;
        const char* warning;
    } cases[] = {
        {std::nullopt, Language::En, ""},
        {"", Language::En, ""},
        {"  \t", Language::En, ""},
        {" PL ", Language::Pl, ""},
        {"pl", Language::Pl, ""},
        {"En", Language::En, ""},
        {"de", Language::En,
         "warning: unknown QEL_LANG value \"de\"; expected \"en\" or \"pl\", using English\n"},
        {" Polski ", Language::En,
         "warning: unknown QEL_LANG value \"Polski\"; expected \"en\" or \"pl\", using English\n"},
        {"pl-PL", Language::En,
         "warning: unknown QEL_LANG value \"pl-PL\"; expected \"en\" or \"pl\", using English\n"},
    };
    // The streamed value names the case that failed, with "<unset>" for the unset case.
    for (const auto& c : cases) {
        auto choice = choose_language(c.env);
        EXPECT_EQ(choice.language, c.lang) << c.env.value_or("<unset>");
        EXPECT_EQ(choice.warning, c.warning) << c.env.value_or("<unset>");
    }
}

TEST(LanguageBuilders, BothLanguages) {
    EXPECT_EQ(retry_secs_not_number_text_in(Language::En, "x"),
              "--retry-secs: \"x\" is not a number of seconds");
    EXPECT_EQ(retry_secs_not_number_text_in(Language::Pl, "x"),
              "--retry-secs: „x” nie jest liczbą sekund");
    EXPECT_EQ(import_failures_text_in(Language::En, 2, 5), "failed to import 2 of 5 paths");
    EXPECT_EQ(import_failures_text_in(Language::Pl, 2, 5),
              "nie udało się zaimportować 2 z 5 ścieżek");
    // The number is printed in its shortest form that round-trips: 2^64 as a double gives
    // "1.8446744073709552e19" and 1e20 gives "1e20".
    EXPECT_EQ(seconds_too_large_text_in(Language::En, "--exit-after", 1.8446744073709552e19),
              "--exit-after: 1.8446744073709552e19 s is too much");
    EXPECT_EQ(seconds_too_large_text_in(Language::Pl, "--exit-after", 1e20),
              "--exit-after: 1e20 s to za dużo");
    EXPECT_EQ(non_negative_seconds_text_in(Language::En, "--stable-secs", -0.5),
              "--stable-secs must be a non-negative number of seconds, got -0.5");
    EXPECT_EQ(non_negative_seconds_text_in(Language::Pl, "--stable-secs", -0.5),
              "--stable-secs musi być nieujemną liczbą sekund, a jest -0.5");
}

// No value yields an empty, falsy result.
TEST(LanguageBuilders, PickOwnedEmpty) { EXPECT_FALSE(pick_language_owned(std::nullopt)); }

}  // namespace
}  // namespace qel
