// Two-language texts. Every text a user sees exists in English and Polish;
// the lower layers (reader, analysis, library) carry both halves of a message
// in a Bilingual and pick one only when it is written, by `shared_language`.
//
// `shared_language` is one atomic byte written once by the language choice
// (cli/language.h) and read without a lock: 1 means Polish, anything else
// English. Reading it never makes the choice; before it, it reads as English.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

enum class Language : std::uint8_t { En = 0, Pl = 1 };

extern std::atomic<std::uint8_t> shared_language;

// The language of the lower layers: Pl when the shared byte is 1, else En.
Language shared_language_value();

struct Bilingual {
    std::string en;
    std::string pl;

    // The half of the given language.
    const std::string& in(Language lang) const { return lang == Language::Pl ? pl : en; }
    // The half of `shared_language`.
    const std::string& shared() const { return in(shared_language_value()); }

    bool operator==(const Bilingual&) const = default;
};

// Debug form: Bilingual { en: "...", pl: "..." } with both texts escaped.
std::string bilingual_debug(const Bilingual& text);

// The halves of the given language of the list, joined.
std::string join_bilingual_in(const std::vector<Bilingual>& texts, const std::string& separator,
                              Language lang);
// Both halves joined with the same separator.
Bilingual join_bilingual(const std::vector<Bilingual>& texts, const std::string& separator);

}  // namespace qel
