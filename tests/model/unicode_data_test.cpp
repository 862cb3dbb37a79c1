/*
 * Checks the Unicode property lookups against chosen code points: lowercase mapping of whole
 * strings, White_Space, general category and Grapheme_Extend. Each table pairs an input with its
 * expected result. A failure names the code point through hex, so a wrong range in the data shows
 * which value went astray. The lowercase cases also require ill-formed UTF-8 bytes to pass
 * unchanged while the text around them is still mapped.
 */
#include "model/unicode_data.h"

#include <gtest/gtest.h>

#include <string>

#include "model/text.h"

namespace qel {
namespace {

// Formats a code point as U+ with at least four uppercase hex digits: 0x85 gives U+0085 and
// 0x1F600 gives U+1F600. The 16-byte buffer holds any 32-bit value.
std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

TEST(UnicodeData, LowerCaseMappingWrong) {
    struct Case {
        const char* text;
        const char* lower;
    };
    const Case cases[] = {
        {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "zażółć gęślą jaźń"},
        {"İstanbul", "i\u0307stanbul"},  // the one mapping to two code points
        {"ẞ", "ß"},
        {"ß", "ß"},
        // Each sigma alone, no final-sigma rule.
        {"Σ", "σ"},
        {"ΣΑΣ", "σασ"},
        {"ΟΔΥΣΣΕΥΣ ΣΑΣ.", "οδυσσευσ σασ."},
        {"\u212A", "k"},       // Kelvin sign, three bytes to one
        {"\u212B", "\u00E5"},  // Angstrom sign
        {"\u01C5", "\u01C6"},  // ǅ, title case
        {"\u01C4", "\u01C6"},
        {"\u023A", "\u2C65"},              // two bytes to three
        {"\u1F88", "\u1F80"},              // with prosgegrammeni
        {"\uFB00\u0149", "\uFB00\u0149"},  // no lower-case mapping of their own
        {"\U00010400", "\U00010428"},      // Deseret, four bytes
        {"\U0001E900", "\U0001E922"},      // Adlam
        {"ӀÀ", "ӏà"},
        // Ill-formed bytes stay as they are; the text around them is mapped.
        {"A\xFF"
         "B\xE2\x82Σ",
         "a\xFF"
         "b\xE2\x82σ"},
        {"Ω\xED\xA0\x80Ω", "ω\xED\xA0\x80ω"},
    };
    // Mapping goes code point by code point, so the byte length of the result can differ from the
    // input, as the Kelvin sign and U+023A cases show.
    for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
}

TEST(UnicodeData, WhiteSpaceWrong) {
    const char32_t white[] = {0x09,   0x0A,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                              0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // 0x110000 lies past the last code point, so it must fall outside every table. 0x200B, 0x2060
    // and 0xFEFF lack White_Space even though they take no visible width.
    const char32_t not_white[] = {0x00,   0x1C,   'a',    0x180E,  0x200B,
                                  0x200D, 0x2060, 0xFEFF, 0x110000};
    for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << hex(c);
    for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << hex(c);
}

TEST(UnicodeData, GeneralCategoryWrong) {
    using G = GeneralCategory;
    struct Case {
        char32_t c;
        G category;
    };
    // Besides single code points, the cases reach both ends of a range the database gives by its
    // first and last entry, 0x4E00 and 0x9FFF. Values beyond U+10FFFF must come out Unassigned.
    const Case cases[] = {
        {' ', G::SpaceSeparator},     {0xA0, G::SpaceSeparator},    {'A', G::UppercaseLetter},
        {0x0142, G::LowercaseLetter}, {0x01C5, G::TitlecaseLetter}, {0x0301, G::NonspacingMark},
        {0x7F, G::Control},           {0x85, G::Control},           {0x200B, G::Format},
        {0xFEFF, G::Format},          {0x2028, G::LineSeparator},   {0x2029, G::ParagraphSeparator},
        {0xD800, G::Surrogate},       {0xE000, G::PrivateUse},      {0xF0000, G::PrivateUse},
        {0x10FFFD, G::PrivateUse},    {0x0378, G::Unassigned},      {0xFFFF, G::Unassigned},
        {0x10FFFF, G::Unassigned},    {0x110000, G::Unassigned},    {0x4E00, G::OtherLetter},
        {0x9FFF, G::OtherLetter},  // ranges in the database
        {0x20000, G::OtherLetter},    {0x1F600, G::OtherSymbol},    {'5', G::DecimalNumber},
        {0x20AC, G::CurrencySymbol},
    };
    // The enum is compared as int so that a mismatch prints numbers, followed by the code point
    // from hex.
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(general_category(c.c)), static_cast<int>(c.category))
            << hex(c.c);
}

TEST(UnicodeData, GraphemeExtendWrong) {
    const char32_t extend[] = {0x0301, 0x0307, 0x200C, 0xFE0F, 0xFF9E, 0xE0100};
    // 0x200D and 0x1F3FB must not count as Grapheme_Extend, while 0x200C must.
    const char32_t not_extend[] = {'a', 0x0903, 0x200D, 0x1F3FB, 0xFFFD};
    for (char32_t c : extend) EXPECT_TRUE(is_grapheme_extend(c)) << hex(c);
    for (char32_t c : not_extend) EXPECT_FALSE(is_grapheme_extend(c)) << hex(c);
}

}  // namespace
}  // namespace qel
