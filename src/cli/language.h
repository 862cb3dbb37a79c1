// The process language. It is chosen once, on the first read of
// `current_language`, from the environment variable QEL_LANG ("en" or "pl",
// any case, blanks around allowed); any other non-blank value means English
// and one warning line on standard error. The choice is also stored in
// `shared_language` (model/bilingual.h) for the lower layers.
//
// Also here: the small two-language message builders of the command layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/bilingual.h"

namespace qel {

// The language of the command layer; the first call makes the choice.
Language current_language();

// The decision of the choice for one QEL_LANG value (unset = nullopt):
// the language, and the warning line to write (empty when none).
struct LanguageChoice {
    Language language = Language::En;
    std::string warning;
};
LanguageChoice choose_language(const std::optional<std::string>& qel_lang);

// The half of the process language.
std::string pick_language(const Bilingual& text);
std::optional<std::string> pick_language_owned(std::optional<Bilingual> text);

// Message builders, each in the process language; the `_in` forms take the
// language explicitly.
std::string retry_secs_not_number_text_in(Language lang, std::string_view item);
std::string import_failures_text_in(Language lang, std::uint64_t failed, std::uint64_t total);
std::string seconds_too_large_text_in(Language lang, std::string_view option, double value);
std::string non_negative_seconds_text_in(Language lang, std::string_view option, double value);

std::string retry_secs_not_number_text(std::string_view item);
std::string import_failures_text(std::uint64_t failed, std::uint64_t total);
std::string seconds_too_large_text(std::string_view option, double value);
std::string non_negative_seconds_text(std::string_view option, double value);

}  // namespace qel
