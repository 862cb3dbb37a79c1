/*
 * Checks the bilingual message catalog. Every message id has English and Polish texts of the same
 * shape, selected texts and their numeric ids are pinned exactly, indented labels keep two leading
 * blanks, and the plural rule picks the forms used by counted words. Small helpers pull out shape
 * features (placeholder tags, leading blanks, character counts), which are compared between the
 * two languages.
 */
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// The "{...}" tags of a text, in order.
std::vector<std::string> tags(std::string_view text) {
    std::vector<std::string> out;
    // The search resumes one past each '{', so "{a{b}" yields both "{a{b}" and "{b}". A '{' with
    // no later '}' ends the scan.
    for (std::size_t pos = text.find('{'); pos != std::string_view::npos;
         pos = text.find('{', pos + 1)) {
        std::size_t end = text.find('}', pos);
        if (end == std::string_view::npos) break;
        out.emplace_back(text.substr(pos, end - pos + 1));
    }
    return out;
}

// Counts only space characters from the start; tabs are not counted.
std::size_t leading_blanks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] == ' ') ++n;
    return n;
}

std::size_t count_of(std::string_view text, char c) {
    std::size_t n = 0;
    // The comparison adds 1 for each match and 0 otherwise.
    for (char x : text) n += x == c;
    return n;
}

// Both halves of every message must be usable in the same place: the same
// placeholders, indentation, closing colon or blank, line structure and
// literal backslashes (a "\t" escape in place of "\t" text loses one).
TEST(MessageCatalog, PairsDisagreeInShape) {
    // Walks every id from 0 to k_message_count - 1, so each enum value below the count must have
    // non-empty text in both languages.
    for (std::size_t index = 0; index < k_message_count; ++index) {
        SCOPED_TRACE("id " + std::to_string(index));
        const Msg id = static_cast<Msg>(index);
        std::string_view en = catalog_text_in(Language::En, id);
        std::string_view pl = catalog_text_in(Language::Pl, id);
        ASSERT_FALSE(en.empty());
        ASSERT_FALSE(pl.empty());
        EXPECT_EQ(tags(en), tags(pl));
        EXPECT_EQ(leading_blanks(en), leading_blanks(pl));
        // Either both texts end in a colon or neither does; the same holds for a trailing blank.
        EXPECT_EQ(en.back() == ':', pl.back() == ':');
        EXPECT_EQ(en.back() == ' ', pl.back() == ' ');
        EXPECT_EQ(count_of(en, '\n'), count_of(pl, '\n'));
        EXPECT_EQ(count_of(en, '\\'), count_of(pl, '\\'));
        // The cast to unsigned char keeps the UTF-8 bytes of Polish letters, which are 0x80 or
        // higher, from reading as negative values below 0x20 where char is signed.
        for (char c : std::string(en) + std::string(pl)) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << "control byte";
        }
    }
}

// The help texts show paths in this system's form.
#ifdef _WIN32
const std::string k_pattern_example = R"(C:\tele\*.ibt)";
const std::string k_telemetry_below_documents = R"(\iRacing\telemetry)";
#else
const std::string k_pattern_example = "~/tele/*.ibt";
const std::string k_telemetry_below_documents = "/iRacing/telemetry";
#endif

TEST(MessageCatalog, ExactTextsDiffer) {
    // The name and the number of each message: reports rely on both.
    struct Case {
        Msg id;
        std::uint16_t number;
        std::string en, pl;
    };
    const Case cases[] = {
        {Msg::HelpWithCommands, 0,
         "{about}\n\nUsage: {usage}\n\nCommands:\n{subcommands}\n\nOptions:\n{options}",
         "{about}\n\nUżycie: {usage}\n\nPolecenia:\n{subcommands}\n\nOpcje:\n{options}"},
        {Msg::QelUsage, 4, "qel <COMMAND> [OPTIONS] <FILE>...",
         "qel <POLECENIE> [OPCJE] <PLIK>..."},
        {Msg::HelpHelp, 5, "Show help", "Wyświetla pomoc"},
        {Msg::VersionHelp, 6, "Show the version", "Wyświetla wersję"},
        {Msg::ImportPathsHelp, 41,
         ".ibt files, folders (searched recursively) or patterns, e.g. " + k_pattern_example,
         "Pliki .ibt, foldery (przeszukiwane rekurencyjnie) lub wzorce, np. " + k_pattern_example},
        {Msg::ListUsage, 43,
         "qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]",
         "qel library list [--track TOR] [--car AUTO] [--json] [--library FOLDER]"},
        {Msg::WatchUsage, 63,
         "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
         "[--library FOLDER]",
         "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
         "[--library FOLDER]"},
        {Msg::WatchDirHelp, 64,
         "Telemetry folder (default from the settings: Documents" + k_telemetry_below_documents +
             "; without it watching must be enabled in the settings)",
         "Folder telemetrii (domyślnie z ustawień: Dokumenty" + k_telemetry_below_documents +
             "; bez niego obserwowanie musi być włączone w ustawieniach)"},
        {Msg::ErrorPrefix, 69, "error: ", "błąd: "},
        {Msg::WarningPrefix, 70, "warning: ", "ostrzeżenie: "},
        {Msg::TrackIdNameLabel, 97, "  ID / name:", "  ID / nazwa:"},
        {Msg::Rpm, 102, "rpm", "obr./min"},
        {Msg::BrakingDeltaHeading, 130, "Δ braking m", "Δ hamowanie m"},
        {Msg::SteeringHeading, 137, "steering °", "kierownica °"},
        {Msg::RecordingExcludedNote, 140,
         "  the recording is excluded; importing the file itself or `qel library include` lifts "
         "the exclusion",
         "  nagranie jest wykluczone; import samego pliku albo `qel library include` zdejmie "
         "wykluczenie"},
        {Msg::AutoImportSkipsNote, 157,
         "  automatic import (qel watch, folder import) will skip this recording; `qel library "
         "include` or importing the file itself lifts the exclusion",
         "  automatyczny import (qel watch, import folderu) pominie to nagranie; wykluczenie "
         "zdejmie `qel library include` albo import samego pliku"},
        {Msg::RecordingMany, 172, "recordings", "nagrań"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.number));
        // Checks both directions: the enum value must equal the pinned number, and looking up by
        // that number must return the pinned texts.
        EXPECT_EQ(static_cast<std::uint16_t>(c.id), c.number);
        EXPECT_EQ(catalog_text_in(Language::En, static_cast<Msg>(c.number)), c.en);
        EXPECT_EQ(catalog_text_in(Language::Pl, static_cast<Msg>(c.number)), c.pl);
    }
}

// Each listed label or note must begin with exactly two blanks in both languages.
TEST(MessageCatalog, IndentedLabelsLoseBlanks) {
    for (Msg id : {Msg::TrackIdNameLabel, Msg::TurnsLabel, Msg::LengthLabel, Msg::LatLonLabel,
                   Msg::RedlineLabel, Msg::ForwardGearsLabel, Msg::RecordingExcludedNote,
                   Msg::ExclusionLiftedNote, Msg::AutoImportSkipsNote}) {
        for (Language lang : {Language::En, Language::Pl}) {
            EXPECT_EQ(leading_blanks(catalog_text_in(lang, id)), 2u)
                << "id " << static_cast<int>(id);
        }
    }
}

// English uses One only for 1 and Many otherwise, including 0. Polish uses One for 1 and Few when
// the last digit is 2 to 4 but the last two digits are not 12 to 14. Everything else is Many, so
// 21, 101 and 112 are Many and 22, 102 and 1002 are Few.
TEST(PluralRule, WrongForm) {
    using F = PluralForm;
    struct Case {
        std::uint64_t n;
        F en, pl;
        std::string_view pl_lap;
    };
    const Case cases[] = {
        {0, F::Many, F::Many, "okrążeń"},          {1, F::One, F::One, "okrążenie"},
        {2, F::Many, F::Few, "okrążenia"},         {4, F::Many, F::Few, "okrążenia"},
        {5, F::Many, F::Many, "okrążeń"},          {11, F::Many, F::Many, "okrążeń"},
        {12, F::Many, F::Many, "okrążeń"},         {14, F::Many, F::Many, "okrążeń"},
        {21, F::Many, F::Many, "okrążeń"},         {22, F::Many, F::Few, "okrążenia"},
        {25, F::Many, F::Many, "okrążeń"},         {101, F::Many, F::Many, "okrążeń"},
        {102, F::Many, F::Few, "okrążenia"},       {112, F::Many, F::Many, "okrążeń"},
        {114, F::Many, F::Many, "okrążeń"},        {1002, F::Many, F::Few, "okrążenia"},
        {UINT64_MAX, F::Many, F::Many, "okrążeń"},  // ...615
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        EXPECT_EQ(plural_form_in(Language::En, c.n), c.en);
        EXPECT_EQ(plural_form_in(Language::Pl, c.n), c.pl);
        EXPECT_EQ(counted_word_in(Language::Pl, k_word_lap, c.n), c.pl_lap);
        EXPECT_EQ(counted_word_in(Language::En, k_word_lap, c.n), c.n == 1 ? "lap" : "laps");
    }
    // 3 takes the few form "pliki"; 5 takes the many form "nagrań".
    EXPECT_EQ(counted_word_in(Language::Pl, k_word_file, 3), "pliki");
    EXPECT_EQ(counted_word_in(Language::Pl, k_word_recording, 5), "nagrań");
}

// The word after "from" does not follow the few rule: Polish has "pliku" for 1 and "plików" even
// for 2 and 22, and English has "file" only for 1.
TEST(PluralRule, FilesFromPairUsesPluralRule) {
    for (std::uint64_t n : {0, 1, 2, 5, 21, 22}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        EXPECT_EQ(files_from_word_in(Language::En, n), n == 1 ? "file" : "files");
        EXPECT_EQ(files_from_word_in(Language::Pl, n), n == 1 ? "pliku" : "plików");
    }
}

}  // namespace
}  // namespace qel
