// The message catalogue: 173 fixed texts of the command layer, each in
// English and Polish, looked up by a fixed numeric id. The texts are static
// data; a lookup allocates nothing. Counted words follow the plural rule of
// the language (English: one/many; Polish: one/few/many).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/bilingual.h"

namespace qel {

using MessageId = std::uint16_t;
constexpr std::size_t k_message_count = 173;

enum class PluralForm : std::uint8_t { One, Few, Many };

// The text in the process language (`current_language`).
std::string_view catalog_text(MessageId id);
// The text in a given language.
std::string_view catalog_text_in(Language lang, MessageId id);

// The plural form of a count in the process language / a given language.
PluralForm plural_form(std::uint64_t n);
PluralForm plural_form_in(Language lang, std::uint64_t n);

// Ids of the line prefixes ("error: ", "warning: ").
constexpr MessageId k_msg_error_prefix = 69;
constexpr MessageId k_msg_warning_prefix = 70;

// Word triples: ids of the One, Few and Many forms.
struct WordForms {
    MessageId one, few, many;
};
constexpr WordForms k_word_lap{162, 163, 164};
constexpr WordForms k_word_file{165, 166, 167};
constexpr WordForms k_word_recording{170, 171, 172};
// Files after "from"/"z": id 168 for exactly 1, else 169, in both languages.
constexpr MessageId k_files_from_one = 168;
constexpr MessageId k_files_from_other = 169;

// The counted word for n in the process language / a given language.
std::string_view counted_word(const WordForms& forms, std::uint64_t n);
std::string_view counted_word_in(Language lang, const WordForms& forms, std::uint64_t n);

// The file word after "from"/"z" for n files: id 168 for exactly 1, else 169.
std::string_view files_from_word(std::uint64_t n);
std::string_view files_from_word_in(Language lang, std::uint64_t n);

}  // namespace qel
