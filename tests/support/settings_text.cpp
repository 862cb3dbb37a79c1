/*
 * Builds JSON texts for the settings reader by string concatenation. Both shapes use
 * `append_number_list`, so the same layout can be filled with any number text.
 */
#include "support/settings_text.h"

namespace qel::test {

namespace {

// "[number, number, …]" with `count` numbers.
void append_number_list(std::string& text, std::size_t count, std::string_view number) {
    // For a count of 3 and the number "0.0" this writes "[0.0, 0.0, 0.0]"; a count of 0 writes
    // "[]".
    text += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += number;
    }
    text += ']';
}

}  // namespace

std::string long_key_settings(std::size_t key_length, std::size_t numbers,
                              std::string_view number) {
    std::string text = "{\"" + std::string(key_length, 'k') + "\": ";
    append_number_list(text, numbers, number);
    return text + "}";
}

std::string repeated_key_settings(std::size_t numbers, std::size_t repeats,
                                  std::string_view number) {
    std::string text = "{\"ab\": ";
    append_number_list(text, numbers, number);
    // With repeats = 2 this gives {"ab": [...], "a": 0, "a": 0}.
    for (std::size_t i = 0; i < repeats; ++i) text += ", \"a\": 0";
    return text + "}";
}

}  // namespace qel::test
