/*
 * Checks the IBT reader's error type: the English and Polish texts of every variant, display in
 * the process language, that only the Io variant carries an OS error as its cause, stream output
 * and the debug form. The cases sit in tables and run under SCOPED_TRACE, so a failure names its
 * case.
 */
#include "telemetry/ibt_error.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "model/error.h"
#include "support/special_files.h"

namespace qel {
namespace {

// One error with the texts expected in each language; name labels the trace.
struct TextCase {
    const char* name;
    IbtError error;
    const char* en;
    const char* pl;
};

TEST(IbtError, TextsOfEveryVariantInBothLanguages) {
    // The YamlOutOfFile case uses extreme numbers (a negative offset, the int32 maximum and the
    // uint64 maximum) to show that each is printed in full and with its sign.
    const TextCase cases[] = {
        {"Io", IbtError::Io{"/data/a b.ibt", OsError::of_kind(OsErrorKind::NotFound)}, "cannot read file /data/a b.ibt",
         "nie można odczytać pliku /data/a b.ibt"},
        {"TooShort", IbtError::TooShort{112, 100},
         "the file is too short: at least 112 B needed, 100 B present",
         "plik jest za krótki: potrzeba co najmniej 112 B, jest 100 B"},
        {"InvalidHeader",
         IbtError::InvalidHeader{
             {"bufLen outside the range 1..=1048576: 0", "bufLen poza zakresem 1..=1048576: 0"}},
         "invalid header: bufLen outside the range 1..=1048576: 0",
         "nieprawidłowy nagłówek: bufLen poza zakresem 1..=1048576: 0"},
        {"InvalidChannel", IbtError::InvalidChannel{3, {"unknown type 9", "nieznany typ 9"}},
         "invalid header of channel no. 3: unknown type 9",
         "nieprawidłowy nagłówek kanału nr 3: nieznany typ 9"},
        {"MissingChannel", IbtError::MissingChannel{"LapDistPct"},
         "required channel LapDistPct is missing", "brak wymaganego kanału LapDistPct"},
        {"YamlOutOfFile", IbtError::YamlOutOfFile{-5, 2147483647, 18446744073709551615u},
         "the session YAML area (offset -5, length 2147483647 B) lies outside the file "
         "(18446744073709551615 B)",
         "obszar YAML sesji (offset -5, długość 2147483647 B) wykracza poza plik "
         "(18446744073709551615 B)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.text_in(Language::En), c.en);
        EXPECT_EQ(c.error.text_in(Language::Pl), c.pl);
        // texts() gives both languages at once and must equal the same pair that was checked one
        // language at a time above.
        EXPECT_EQ(c.error.texts(), (Bilingual{c.en, c.pl}));
        // The display follows the process language, whichever it is.
        EXPECT_EQ(c.error.display(), shared_language_value() == Language::Pl ? c.pl : c.en);
    }
}

TEST(IbtError, InvalidPathBytesShowAsReplacementCharacter) {
    // The path's bytes that are not valid Unicode show as one U+FFFD between "/x/" and ".ibt".
    IbtError e = IbtError::Io{test::not_unicode_path("/x/", ".ibt"), OsError::of_kind(OsErrorKind::NotFound)};
    EXPECT_EQ(e.text_in(Language::En), "cannot read file /x/\uFFFD.ibt");
}

TEST(IbtError, OnlyIoHasTheOsErrorAsCause) {
    const OsError missing = OsError::of_kind(OsErrorKind::NotFound);
    IbtError io = IbtError::Io{"/nope.ibt", missing};
    ASSERT_TRUE(io.source().has_value());
    EXPECT_TRUE(io.source()->not_found());
    ASSERT_EQ(io.causes().size(), 1u);
    // causes() holds the OS error's message as its only entry, and Error::from joins that chain
    // with ": ".
    EXPECT_EQ(io.causes()[0], missing.message());
    // Printed with its causes, the OS message follows after ": ".
    Error chained = Error::from(io);
    EXPECT_EQ(chained.chain_text(), io.display() + ": " + missing.message());

    // Each of the other variants appears once, and none may have a source or a cause.
    const IbtError others[] = {
        IbtError::TooShort{1, 2},
        IbtError::InvalidHeader{{"a", "b"}},
        IbtError::InvalidChannel{0, {"a", "b"}},
        IbtError::MissingChannel{"Lap"},
        IbtError::YamlOutOfFile{1, 2, 3},
    };
    for (const auto& e : others) {
        SCOPED_TRACE(e.debug());
        EXPECT_FALSE(e.source().has_value());
        EXPECT_TRUE(e.causes().empty());
    }
}

TEST(IbtError, DisplayIgnoresStreamWidthAndFill) {
    const IbtError e = IbtError::MissingChannel{"Lap"};
    std::ostringstream out;
    // The error is written at its own length, so width 80 pads nothing; the '|' after it gets no
    // padding either, so the width has been reset, while the fill '*' still applies to setw(3) and
    // gives "**7".
    out << std::setw(80) << std::setfill('*') << std::right << e << '|' << std::setw(3) << 7;
    EXPECT_EQ(out.str(), e.display() + "|**7");
}

TEST(IbtError, DebugForm) {
    // Variants with named fields print as Name { field: value, ... }, a single unnamed one as
    // Name(value), and strings are quoted.
    EXPECT_EQ(IbtError(IbtError::TooShort{112, 100}).debug(),
              "TooShort { needed: 112, actual: 100 }");
    EXPECT_EQ(IbtError(IbtError::MissingChannel{"Lap"}).debug(), "MissingChannel(\"Lap\")");
    EXPECT_EQ(IbtError(IbtError::InvalidHeader{{"a", "b"}}).debug(),
              "InvalidHeader(Bilingual { en: \"a\", pl: \"b\" })");
    EXPECT_EQ(IbtError(IbtError::InvalidChannel{2, {"a", "b"}}).debug(),
              "InvalidChannel { index: 2, reason: Bilingual { en: \"a\", pl: \"b\" } }");
    EXPECT_EQ(IbtError(IbtError::YamlOutOfFile{-1, 2, 3}).debug(),
              "YamlOutOfFile { offset: -1, len: 2, file_len: 3 }");
    std::string io = IbtError(IbtError::Io{"/p", OsError::of_kind(OsErrorKind::NotFound)}).debug();
    // rfind(..., 0) == 0 is a starts-with test: only the prefix is compared, since the rest is the
    // OsError's own debug text.
    EXPECT_EQ(io.rfind("Io { path: \"/p\", source: ", 0), 0u) << io;
}

}  // namespace
}  // namespace qel
