/*
 * Chooses the process language from QEL_LANG once and provides small two-language message
 * builders. choose_language is a pure decision from the variable's value to a language and an
 * optional warning. init_language writes that warning to standard error and publishes the choice
 * to shared_language for the lower layers. current_language caches the result in a function-local
 * static, so the environment is read only on the first call. The builders without _in pass
 * current_language() to their _in forms.
 */
#include "cli/language.h"

#include <mutex>

#include "model/number_text.h"
#include "model/text.h"
#include "platform/process.h"

namespace qel {

// Unset, blank or "en" in any case gives English with no warning. For example, " PL " trims to
// "PL", lowers to "pl" and gives Polish, while "de" gives English and a warning quoting "de".
LanguageChoice choose_language(const std::optional<std::string>& qel_lang) {
    LanguageChoice choice;
    if (!qel_lang) return choice;
    // Environment bytes that are not UTF-8 are read with U+FFFD in their place.
    std::string value = utf8_lossy(*qel_lang);
    std::string trimmed(trim_white_space(value));
    if (trimmed.empty()) return choice;
    std::string lower = trimmed;
    // Only ASCII letters are lowered, so a value with other letters never matches "en" or "pl".
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "en") return choice;
    if (lower == "pl") {
        choice.language = Language::Pl;
        return choice;
    }
    // The warning quotes the trimmed value as given, not its lowered form, and ends with a line
    // feed.
    choice.warning = "warning: unknown QEL_LANG value \"" + trimmed +
                     "\"; expected \"en\" or \"pl\", using English\n";
    return choice;
}

namespace {

Language init_language() {
    LanguageChoice choice = choose_language(get_env("QEL_LANG"));
    // A failed write of the warning is ignored; the language is still chosen and stored.
    if (!choice.warning.empty()) (void)write_all(k_stderr_fd, choice.warning);
    shared_language.exchange(static_cast<std::uint8_t>(choice.language));
    return choice.language;
}

}  // namespace

Language current_language() {
    // A function-local static is initialised exactly once; concurrent first
    // readers wait for it.
    static const Language language = init_language();
    return language;
}

std::string pick_language(const Bilingual& text) { return text.in(current_language()); }

// Moves the chosen half out of the owned value instead of copying it; an absent text stays absent.
std::optional<std::string> pick_language_owned(std::optional<Bilingual> text) {
    if (!text) return std::nullopt;
    return current_language() == Language::Pl ? std::move(text->pl) : std::move(text->en);
}

std::string retry_secs_not_number_text_in(Language lang, std::string_view item) {
    std::string s(item);
    if (lang == Language::Pl) return "--retry-secs: „" + s + "” nie jest liczbą sekund";
    return "--retry-secs: \"" + s + "\" is not a number of seconds";
}

std::string import_failures_text_in(Language lang, std::uint64_t failed, std::uint64_t total) {
    std::string f = std::to_string(failed), t = std::to_string(total);
    if (lang == Language::Pl) return "nie udało się zaimportować " + f + " z " + t + " ścieżek";
    return "failed to import " + f + " of " + t + " paths";
}

std::string seconds_too_large_text_in(Language lang, std::string_view option, double value) {
    std::string o(option), v = shortest_exponent_text(value);
    if (lang == Language::Pl) return o + ": " + v + " s to za dużo";
    return o + ": " + v + " s is too much";
}

std::string non_negative_seconds_text_in(Language lang, std::string_view option, double value) {
    std::string o(option), v = shortest_text(value);
    if (lang == Language::Pl) return o + " musi być nieujemną liczbą sekund, a jest " + v;
    return o + " must be a non-negative number of seconds, got " + v;
}

std::string retry_secs_not_number_text(std::string_view item) {
    return retry_secs_not_number_text_in(current_language(), item);
}
std::string import_failures_text(std::uint64_t failed, std::uint64_t total) {
    return import_failures_text_in(current_language(), failed, total);
}
std::string seconds_too_large_text(std::string_view option, double value) {
    return seconds_too_large_text_in(current_language(), option, value);
}
std::string non_negative_seconds_text(std::string_view option, double value) {
    return non_negative_seconds_text_in(current_language(), option, value);
}

}  // namespace qel
