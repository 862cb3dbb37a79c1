#include "model/bilingual.h"

#include <cstdio>

namespace qel {

std::atomic<std::uint8_t> shared_language{0};

Language shared_language_value() {
    return shared_language.load(std::memory_order_relaxed) == 1 ? Language::Pl : Language::En;
}

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string bilingual_debug(const Bilingual& text) {
    return "Bilingual { en: " + quoted(text.en) + ", pl: " + quoted(text.pl) + " }";
}

std::string join_bilingual_in(const std::vector<Bilingual>& texts, const std::string& separator,
                              bool polish) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += polish ? texts[i].pl : texts[i].en;
    }
    return out;
}

Bilingual join_bilingual(const std::vector<Bilingual>& texts, const std::string& separator) {
    return {join_bilingual_in(texts, separator, false), join_bilingual_in(texts, separator, true)};
}

}  // namespace qel
