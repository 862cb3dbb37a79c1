/*
 * Holds the shared language byte and builds joined and debug forms of two-language texts.
 */
#include "model/bilingual.h"

#include <cstdio>

#include "model/text.h"

namespace qel {

std::atomic<std::uint8_t> shared_language{0};

Language shared_language_value() {
    // A relaxed load is enough, as only this byte is read; any value but 1 gives English.
    return shared_language.load(std::memory_order_relaxed) == 1 ? Language::Pl : Language::En;
}

namespace {}  // namespace

std::string bilingual_debug(const Bilingual& text) {
    return "Bilingual { en: " + debug_quoted(text.en) + ", pl: " + debug_quoted(text.pl) + " }";
}

std::string join_bilingual_in(const std::vector<Bilingual>& texts, const std::string& separator,
                              Language lang) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Separator only between texts: a, b, c with ", " give "a, b, c"; no texts give "".
        if (i) out += separator;
        out += texts[i].in(lang);
    }
    return out;
}

Bilingual join_bilingual(const std::vector<Bilingual>& texts, const std::string& separator) {
    return {join_bilingual_in(texts, separator, Language::En),
            join_bilingual_in(texts, separator, Language::Pl)};
}

}  // namespace qel
