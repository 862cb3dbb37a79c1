/*
 * Checks the user-facing text of LibraryError: the English and Polish message of each variant, how
 * NaN and the damaged-lap hint are shown, how chain_text follows causes, how write_error_with_text
 * fixes its language, and the debug form. Every error is built directly from its variant struct,
 * so no file system is touched. The table test runs each row through text() in both languages
 * under a trace naming the variant, so a failing row identifies itself.
 */
#include "library/library_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/error.h"

namespace qel {
namespace {

// Infinity feeds the InvalidSession row, whose text must print it as "inf" and say it is not a
// finite number.
constexpr double k_inf = std::numeric_limits<double>::infinity();

// One row of the text table: a trace name, the error, and the exact English and Polish strings
// text() must return.
struct TextCase {
    const char* name;
    LibraryError error;
    const char* en;
    const char* pl;
};

TEST(LibraryError, TextsOfEveryVariant) {
    using L = LibraryError;
    // One Bilingual reason shared by the three Corrupt* rows; its English half appears in the
    // English text and its Polish half in the Polish one, so the reason is picked per language.
    const Bilingual why{"bad", "zły"};
    // Locked appears twice to pin number formatting: 10.0 prints as "10" with no fraction, while
    // 0.5 keeps its fraction. BatchFailed shows that its Bilingual text is passed through with
    // nothing added.
    const std::vector<TextCase> cases = {
        {"Read", L::Read{"/l/a", OsError::of_kind(OsErrorKind::NotFound)}, "cannot read /l/a", "nie można odczytać /l/a"},
        {"Write", L::Write{"/l/a", OsError::of_kind(OsErrorKind::Io)}, "cannot write /l/a", "nie można zapisać /l/a"},
        {"CreateDir", L::CreateDir{"/l", OsError::of_kind(OsErrorKind::Io)}, "cannot create folder /l",
         "nie można utworzyć folderu /l"},
        {"Remove", L::Remove{"/l/x.lap", OsError::of_kind(OsErrorKind::Io)}, "cannot remove /l/x.lap",
         "nie można usunąć /l/x.lap"},
        {"Ibt", L::Ibt{"/t/a.ibt", IbtError::MissingChannel{"Lap"}}, "cannot import /t/a.ibt",
         "nie można zaimportować /t/a.ibt"},
        {"InvalidSessionInf",
         L::InvalidSession{
             "/t/a.ibt", {"TrackLength (track length)", "TrackLength (długość toru)"}, k_inf},
         "cannot import /t/a.ibt: in the session header the field TrackLength (track length) has "
         "the value inf, which is not a finite number; nothing was saved",
         "nie można zaimportować /t/a.ibt: w nagłówku sesji pole TrackLength (długość toru) ma "
         "wartość inf, która nie jest skończoną liczbą; nic nie zapisano"},
        {"NotAFile", L::NotAFile{"/t"}, "/t is not a file", "/t nie jest plikiem"},
        {"CaseClash", L::CaseClash{"/t/case.ibt", "/t/Case.ibt"},
         "/t/case.ibt has the same path, up to letter case, as /t/Case.ibt, which is another file",
         "/t/case.ibt ma tę samą ścieżkę, pomijając wielkość liter, co /t/Case.ibt, a to inny "
         "plik"},
        {"MissingPath", L::MissingPath{"/t/x"}, "path /t/x does not exist",
         "ścieżka /t/x nie istnieje"},
        {"NoMatch", L::NoMatch{"/t/*.ibt"}, "pattern /t/*.ibt matches no .ibt file",
         "wzorzec /t/*.ibt nie pasuje do żadnego pliku .ibt"},
        {"NoIbtFiles", L::NoIbtFiles{"/t"}, "folder /t contains no .ibt files",
         "folder /t nie zawiera plików .ibt"},
        {"MissingLibrary", L::MissingLibrary{"/l"}, "library folder /l does not exist",
         "folder biblioteki /l nie istnieje"},
        {"LockedWholeSeconds", L::Locked{"/l/index.lock", 10.0},
         "the library is busy in another process: lock /l/index.lock was not released within 10 s",
         "biblioteka jest zajęta przez inny proces: blokada /l/index.lock nie zwolniła się przez "
         "10 s"},
        {"LockedFraction", L::Locked{"/l/index.lock", 0.5},
         "the library is busy in another process: lock /l/index.lock was not released within "
         "0.5 s",
         "biblioteka jest zajęta przez inny proces: blokada /l/index.lock nie zwolniła się przez "
         "0.5 s"},
        {"Lock", L::Lock{"/l/index.lock", OsError::of_kind(OsErrorKind::Io)}, "cannot acquire lock /l/index.lock",
         "nie można założyć blokady /l/index.lock"},
        {"CorruptLapFile", L::CorruptLapFile{"/l/laps/a.lap", why},
         "corrupt lap file /l/laps/a.lap: bad", "uszkodzony plik okrążenia /l/laps/a.lap: zły"},
        {"CorruptIndex", L::CorruptIndex{"/l/index.json", why},
         "corrupt library index /l/index.json: bad",
         "uszkodzony indeks biblioteki /l/index.json: zły"},
        {"UnknownLap", L::UnknownLap{"1-2-1-abcdef01"},
         "the library has no lap with the identifier \"1-2-1-abcdef01\"",
         "w bibliotece nie ma okrążenia o identyfikatorze „1-2-1-abcdef01”"},
        {"UnknownSource", L::UnknownSource{"/t/a.ibt"}, "the library has no source /t/a.ibt",
         "w bibliotece nie ma źródła /t/a.ibt"},
        {"LapIdMismatchFoundFirst", L::LapIdMismatch{"/l/laps/a.lap", "expected-id", "found-id"},
         "lap file /l/laps/a.lap contains lap \"found-id\", but \"expected-id\" was expected",
         "plik okrążenia /l/laps/a.lap zawiera okrążenie „found-id”, a oczekiwano „expected-id”"},
        {"CorruptSettings", L::CorruptSettings{"/l/settings.json", why},
         "corrupt settings file /l/settings.json: bad; fix or remove it before changing the "
         "exclusion list",
         "uszkodzony plik ustawień /l/settings.json: zły; popraw go albo usuń, zanim zmienisz "
         "listę wykluczeń"},
        {"NotExcluded", L::NotExcluded{"/t/a.ibt"},
         "/t/a.ibt is not on the list of excluded recordings",
         "/t/a.ibt nie jest na liście wykluczonych nagrań"},
        {"BatchFailedUnchanged", L::BatchFailed{{"first: cause", "pierwszy: przyczyna"}},
         "first: cause", "pierwszy: przyczyna"},
    };
    for (const TextCase& c : cases) {
        // SCOPED_TRACE attaches the row name to any expectation that fails inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.text(Language::En), c.en);
        EXPECT_EQ(c.error.text(Language::Pl), c.pl);
    }
}

// NaN must print as "NaN", unlike the "inf" of infinity above. Only the English text is checked,
// by substring.
TEST(LibraryError, NanValueShowsNaN) {
    LibraryError e = LibraryError::InvalidSession{
        "/a.ibt", {"sessionEndTime (session end time)", "x"}, std::nan("")};
    // npos would mean the phrase is absent; the rest of the sentence is covered by the table test.
    EXPECT_NE(e.text(Language::En).find("the value NaN, which"), std::string::npos);
}

// Each row sets marked and missing and gives the hint expected after the shared prefix. Marked
// with a missing file gets the "source file is gone" hint, so a missing source wins over the mark.
// Unmarked tells the user to remove and re-import the source.
TEST(LibraryError, DamagedLapHintOrder) {
    struct Case {
        bool marked;
        bool missing;
        const char* en_hint;
    };
    const Case cases[] = {
        {true, true,
         "the source file /t/a.ibt is gone, so an import will not restore this lap; if you have a "
         "copy of the recording, import it"},
        {true, false, "the next import of file /t/a.ibt will restore it from the recording"},
        {false, false,
         "could not mark file /t/a.ibt for re-reading; remove this source from the library and "
         "import it again"},
    };
    for (const Case& c : cases) {
        // Field order is identifier, Bilingual reason, source path, then the marked and missing
        // flags.
        LibraryError::DamagedLap lap{
            "7-1-1-0badf00d", {"file missing", "brak pliku"}, "/t/a.ibt", c.marked, c.missing};
        // The expected text is the quoted identifier, the reason in parentheses, "; " and then the
        // hint.
        EXPECT_EQ(
            LibraryError(lap).text(Language::En),
            std::string("lap \"7-1-1-0badf00d\" is unavailable (file missing); ") + c.en_hint);
    }
    // damaged_lap_text is also callable without a LibraryError. The Polish check shows that the
    // reason half and the hint are both translated.
    LibraryError::DamagedLap lap{
        "7-1-1-0badf00d", {"file missing", "brak pliku"}, "/t/a.ibt", true, false};
    EXPECT_EQ(damaged_lap_text(lap, Language::Pl),
              "okrążenie „7-1-1-0badf00d” jest niedostępne (brak pliku); następny import pliku "
              "/t/a.ibt odtworzy je z nagrania");
}

// chain_text appends each cause's message after ": ", walking down the cause chain.
TEST(LibraryError, ChainTextFollowsCauses) {
    // The expected tail is whatever OsError::message gives, so the test does not depend on the
    // system's wording.
    LibraryError read = LibraryError::Read{"/nope", OsError::of_kind(OsErrorKind::NotFound)};
    EXPECT_EQ(read.chain_text(Language::En), "cannot read /nope: " + OsError::of_kind(OsErrorKind::NotFound).message());
    // Wrapped in the generic Error, chain_text takes no language and must equal the English chain.
    EXPECT_EQ(Error::from(read).chain_text(), read.chain_text(Language::En));

    // The reader's error in the asked language, then its own OS cause.
    LibraryError ibt = LibraryError::Ibt{"/t/a.ibt", IbtError::Io{"/t/a.ibt", OsError::of_kind(OsErrorKind::Io)}};
    EXPECT_EQ(ibt.chain_text(Language::Pl),
              "nie można zaimportować /t/a.ibt: nie można odczytać "
              "pliku /t/a.ibt: " +
                  OsError::of_kind(OsErrorKind::Io).message());
    // Two causes: the IbtError and the OsError beneath it.
    EXPECT_EQ(ibt.causes().size(), 2u);

    // A variant without a cause yields only its own text, with no trailing colon.
    EXPECT_EQ(LibraryError(LibraryError::UnknownLap{"x"}).chain_text(Language::En),
              "the library has no lap with the identifier \"x\"");
}

// write_error_with_text reads shared_language when the error is made. With it at 0, the English
// half "no document" is kept. The old value is restored before the asserts so no other test sees
// the change.
TEST(LibraryError, WriteErrorWithTextKeepsTheLanguageOfItsMaking) {
    const std::uint8_t before = shared_language.load();
    shared_language.store(0);
    LibraryError e = write_error_with_text("/l/index.json", {"no document", "brak dokumentu"});
    shared_language.store(before);
    // Even in a Polish chain the detail stays in the language chosen at creation.
    EXPECT_EQ(e.chain_text(Language::Pl), "nie można zapisać /l/index.json: no document");
    // The stored text also becomes the OS source's message, so os_source must be present.
    ASSERT_TRUE(e.os_source().has_value());
    EXPECT_EQ(e.os_source()->message(), "no document");
}

// debug prints multi-field variants with named fields and a single-field variant in tuple form.
// 2.0 prints as 2, and a quote inside the identifier is escaped with a backslash.
TEST(LibraryError, DebugNamesFields) {
    EXPECT_EQ(LibraryError(LibraryError::Locked{"/l/index.lock", 2.0}).debug(),
              "Locked { path: \"/l/index.lock\", waited_s: 2 }");
    EXPECT_EQ(LibraryError(LibraryError::UnknownLap{"a\"b"}).debug(), "UnknownLap(\"a\\\"b\")");
}

}  // namespace
}  // namespace qel
