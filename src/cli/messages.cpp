/*
 * Holds the user-facing texts of the command line in English and Polish and returns one of them
 * for a message name and a language. Both tables are indexed by the numeric value of a `Msg`, so a
 * name, its English text and its Polish text are tied by position alone, and compile-time checks
 * guard the lengths. The plural helpers sit on top of the lookup: a count is mapped to a plural
 * form by the rules of the language, and that form picks one of the three texts a `WordForms`
 * names. The functions without `_in` read `current_language()` on each call.
 */
#include "cli/messages.h"

#include <cassert>
#include <iterator>

#include "cli/language.h"

namespace qel {

namespace {

// Both tables hold the same message at the same index, the value of its
// name in `Msg` (messages.h). Texts with literal
// backslashes are raw literals so that "\t" stays a backslash and a 't'.
// Texts that show a path use the form of the system the program is built
// for: backslashes and a drive on Windows, slashes elsewhere.
constexpr std::string_view k_english[] = {
    // Help templates (0-2)
    "{about}\n\nUsage: {usage}\n\nCommands:\n{subcommands}\n\nOptions:\n{options}",
    "{about}\n\nUsage: {usage}\n\nArguments:\n{positionals}\n\nOptions:\n{options}",
    "{about}\n\nUsage: {usage}\n\nOptions:\n{options}",
    // Top level and shared arguments (3-10)
    "Tools for iRacing telemetry (.ibt files)",
    "qel <COMMAND> [OPTIONS] <FILE>...",
    "Show help",
    "Show the version",
    "FILE",
    "An .ibt file",
    ".ibt files",
    "Output as JSON",
    // Subcommands (11-68)
    "Shows the header, session, track, car and driver of an .ibt file",
    "qel info [--json] <FILE>",
    "Lists the channels recorded in an .ibt file",
    "qel channels [--json] <FILE>",
    "Detects laps and reports their times",
    "qel laps [--json] <FILE>...",
    "Prints raw samples of selected channels",
    "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <FILE>",
    "CHANNELS",
    "Channel names separated by commas (default: the lap analysis set)",
    "First record (numbered from 0, default 0)",
    "Last record inclusive (default N + 49)",
    "Compares laps: delta, sectors, theoretical lap, corners and hints",
    "qel compare [--step M] [--at M] [--series] [--json] <REF> [<CMP>...]",
    "LAP",
    "Laps <file>:<no>[#n]: the first is the reference, the following (at most 3) are compared",
    "Distance grid step in metres (default 2)",
    "Readout of every lap at this distance (negative = 0, too large = track length)",
    "Also the full grid and delta series in JSON",
    "Writes a lap on the distance grid as CSV or JSON",
    "qel export [--step M] (--csv | --json) <LAP>",
    "Lap <file>:<no>[#n]",
    "Grid as CSV on stdout",
    "Grid as JSON (GridLap)",
    "Lap library: import, list, show, remove and index rebuild",
    "qel library <COMMAND> [--json] [--library FOLDER] ...",
    "Library folder (default: the application data folder)",
    "PATH",
    "Imports .ibt files (files, folders or patterns with * and ?) into the library",
    "qel library import [--json] [--library FOLDER] <PATH>...",
#ifdef _WIN32
    R"txt(.ibt files, folders (searched recursively) or patterns, e.g. C:\tele\*.ibt)txt",
#else
    R"txt(.ibt files, folders (searched recursively) or patterns, e.g. ~/tele/*.ibt)txt",
#endif
    "Lists the library laps grouped track > car > session",
    "qel library list [--track TRACK] [--car CAR] [--json] [--library FOLDER]",
    "TRACK",
    "Only tracks whose name contains TRACK (case-insensitive)",
    "CAR",
    "Only cars whose name contains CAR",
    "Shows one lap from the library",
    "qel library show [--json] [--library FOLDER] <ID>",
    "Lap identifier (the id column of `qel library list`)",
    "Rebuilds the library index from the lap files",
    "qel library rebuild [--json] [--library FOLDER]",
    "Removes from the library the laps imported from the given .ibt files",
    "qel library remove [--exclude] [--json] [--library FOLDER] <PATH>...",
    "Paths of the .ibt files as they were imported (the file no longer has to exist)",
    "Also removes the copies of this recording and excludes it from automatic import (qel watch, "
    "folder import)",
    "Lists the recordings excluded from automatic import",
    "qel library excluded [--json] [--library FOLDER]",
    "Lifts the exclusion so that automatic import accepts the recordings again",
    "qel library include [--json] [--library FOLDER] <PATH>...",
    "An .ibt file of an excluded recording (a path from `qel library excluded` or any copy of the "
    "recording)",
    "Watches the telemetry folder and imports finished .ibt files into the library",
    "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
    "[--library FOLDER]",
#ifdef _WIN32
    R"txt(Telemetry folder (default from the settings: Documents\iRacing\telemetry; without it watching must be enabled in the settings))txt",
#else
    R"txt(Telemetry folder (default from the settings: Documents/iRacing/telemetry; without it watching must be enabled in the settings))txt",
#endif
    "How many seconds the file size and modification time must stay unchanged before the import "
    "(default 5)",
    "Exits after S seconds (default: runs until Ctrl+C)",
    "Delays between import retries after an error, in seconds; after the last one the file waits "
    "for a change (default 15,60,300)",
    "Events as JSON, one object per line",
    // Line prefixes (69-70)
    "error: ",
    "warning: ",
    // Labels, value words and column headings (71-103)
    "File:",
    "Track:",
    "Car:",
    "Driver:",
    "Records:",
    "Sectors:",
    "Session:",
    "none",
    "yes",
    "no",
    "name",
    "type",
    "unit",
    "description",
    "record",
    "Size:",
    "Version / status:",
    "YAML (offset, length):",
    "Recording time:",
    "lapCount (header):",
    "Session start:",
    "Session epoch (unix):",
    "Session / subsession ID:",
    "Type / category:",
    "Sessions in YAML:",
    "Current session:",
    "  ID / name:",
    "  Turns (YAML):",
    "  Length:",
    "  Lat. / lon.:",
    "  Redline:",
    "rpm",
    "  Forward gears:",
    // Lap table (104-115)
    "no.",
    "type",
    "time",
    "interpolation",
    "difference",
    "off-track",
    "incidents",
    "samples",
    "session time",
    "Missing channels:",
    "No laps.",
    "Laps:",
    // Comparison (116-137)
    "at finish",
    "lap",
    "reference",
    "Sectors (time; difference to R in parentheses):",
    "sector",
    "from m",
    "to m",
    "theoretical",
    "total",
    "No corners: the reference speed has no clear minima.",
    "apex m",
    "braking R m",
    "full throttle R m",
    "loss s",
    "Δ braking m",
    "Δ throttle m",
    "hint",
    "time s",
    "throttle %",
    "brake %",
    "gear",
    "steering °",
    // Dump and export errors (138-139)
    "the file has no records",
    "choose exactly one output format: --csv or --json",
    // Library (140-158)
    "  the recording is excluded; importing the file itself or `qel library include` lifts the "
    "exclusion",
    "  the exclusion of this recording was lifted; automatic import will accept it again",
    "Filter:",
    "No laps. Add files with `qel library import`.",
    "No lap matches the filter.",
    "file",
    "Lap:",
    "Source file:",
    "Number / type:",
    "Time:",
    "Flags:",
    "Samples in file:",
    "Slice:",
    "Lap file:",
    "Columns:",
    "removed and excluded",
    "removed",
    "  automatic import (qel watch, folder import) will skip this recording; `qel library include` "
    "or importing the file itself lifts the exclusion",
    "Automatic import (qel watch, folder import) will accept these recordings again.",
    // Watch (159-161)
    "the next attempt only after the file changes",
    "time is up",
    "the folder watcher stopped",
    // Counted words (162-172)
    "lap",
    "laps",
    "laps",
    "file",
    "files",
    "files",
    "file",
    "files",
    "recording",
    "recordings",
    "recordings",
};

// Same order and count as the English table, entry for entry. The platform-dependent entries are
// chosen by the same `#ifdef _WIN32` branches, so an index means the same message in both tables.
// Where English repeats one word for two plural forms, Polish gives each of the one, few and many
// slots its own word.
constexpr std::string_view k_polish[] = {
    // Help templates (0-2)
    "{about}\n\nUżycie: {usage}\n\nPolecenia:\n{subcommands}\n\nOpcje:\n{options}",
    "{about}\n\nUżycie: {usage}\n\nArgumenty:\n{positionals}\n\nOpcje:\n{options}",
    "{about}\n\nUżycie: {usage}\n\nOpcje:\n{options}",
    // Top level and shared arguments (3-10)
    "Narzędzia do telemetrii iRacing (pliki .ibt)",
    "qel <POLECENIE> [OPCJE] <PLIK>...",
    "Wyświetla pomoc",
    "Wyświetla wersję",
    "PLIK",
    "Plik .ibt",
    "Pliki .ibt",
    "Wynik jako JSON",
    // Subcommands (11-68)
    "Pokazuje nagłówek, sesję, tor, auto i kierowcę z pliku .ibt",
    "qel info [--json] <PLIK>",
    "Wypisuje kanały zapisane w pliku .ibt",
    "qel channels [--json] <PLIK>",
    "Wykrywa okrążenia i podaje ich czasy",
    "qel laps [--json] <PLIK>...",
    "Wypisuje surowe próbki wybranych kanałów",
    "qel dump [--channels A,B,...] [--from N] [--to M] [--json] <PLIK>",
    "KANAŁY",
    "Nazwy kanałów rozdzielone przecinkami (domyślnie: zestaw do analizy okrążeń)",
    "Pierwszy rekord (numerowany od 0, domyślnie 0)",
    "Ostatni rekord włącznie (domyślnie N + 49)",
    "Porównuje okrążenia: delta, sektory, okrążenie teoretyczne, zakręty i wskazówki",
    "qel compare [--step M] [--at M] [--series] [--json] <REF> [<POR>...]",
    "OKRĄŻENIE",
    "Okrążenia <plik>:<nr>[#n]: pierwsze jest wzorcem, kolejne (najwyżej 3) są porównywane",
    "Krok siatki odległości w metrach (domyślnie 2)",
    "Odczyt każdego okrążenia w tej odległości (ujemna = 0, za duża = długość toru)",
    "Także pełna siatka i seria delty w JSON",
    "Zapisuje okrążenie na siatce odległości jako CSV lub JSON",
    "qel export [--step M] (--csv | --json) <OKRĄŻENIE>",
    "Okrążenie <plik>:<nr>[#n]",
    "Siatka jako CSV na stdout",
    "Siatka jako JSON (GridLap)",
    "Biblioteka okrążeń: import, lista, podgląd, usuwanie i przebudowa indeksu",
    "qel library <POLECENIE> [--json] [--library FOLDER] ...",
    "Folder biblioteki (domyślnie: folder danych aplikacji)",
    "ŚCIEŻKA",
    "Importuje pliki .ibt (pliki, foldery lub wzorce z * i ?) do biblioteki",
    "qel library import [--json] [--library FOLDER] <ŚCIEŻKA>...",
#ifdef _WIN32
    R"txt(Pliki .ibt, foldery (przeszukiwane rekurencyjnie) lub wzorce, np. C:\tele\*.ibt)txt",
#else
    R"txt(Pliki .ibt, foldery (przeszukiwane rekurencyjnie) lub wzorce, np. ~/tele/*.ibt)txt",
#endif
    "Wypisuje okrążenia biblioteki pogrupowane tor > auto > sesja",
    "qel library list [--track TOR] [--car AUTO] [--json] [--library FOLDER]",
    "TOR",
    "Tylko tory, których nazwa zawiera TOR (bez względu na wielkość liter)",
    "AUTO",
    "Tylko auta, których nazwa zawiera AUTO",
    "Pokazuje jedno okrążenie z biblioteki",
    "qel library show [--json] [--library FOLDER] <ID>",
    "Identyfikator okrążenia (kolumna id w `qel library list`)",
    "Przebudowuje indeks biblioteki z plików okrążeń",
    "qel library rebuild [--json] [--library FOLDER]",
    "Usuwa z biblioteki okrążenia zaimportowane z podanych plików .ibt",
    "qel library remove [--exclude] [--json] [--library FOLDER] <ŚCIEŻKA>...",
    "Ścieżki plików .ibt tak, jak były importowane (plik nie musi już istnieć)",
    "Usuwa też kopie tego nagrania i wyklucza je z automatycznego importu (qel watch, import "
    "folderu)",
    "Wypisuje nagrania wykluczone z automatycznego importu",
    "qel library excluded [--json] [--library FOLDER]",
    "Zdejmuje wykluczenie, aby automatyczny import znów przyjmował nagrania",
    "qel library include [--json] [--library FOLDER] <ŚCIEŻKA>...",
    "Plik .ibt wykluczonego nagrania (ścieżka z `qel library excluded` lub dowolna kopia nagrania)",
    "Obserwuje folder telemetrii i importuje ukończone pliki .ibt do biblioteki",
    "qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S] [--json] "
    "[--library FOLDER]",
#ifdef _WIN32
    R"txt(Folder telemetrii (domyślnie z ustawień: Dokumenty\iRacing\telemetry; bez niego obserwowanie musi być włączone w ustawieniach))txt",
#else
    R"txt(Folder telemetrii (domyślnie z ustawień: Dokumenty/iRacing/telemetry; bez niego obserwowanie musi być włączone w ustawieniach))txt",
#endif
    "Ile sekund rozmiar pliku i czas modyfikacji muszą pozostać niezmienione przed importem "
    "(domyślnie 5)",
    "Kończy po S sekundach (domyślnie: działa do Ctrl+C)",
    "Odstępy między ponownymi próbami importu po błędzie, w sekundach; po ostatnim plik czeka na "
    "zmianę (domyślnie 15,60,300)",
    "Zdarzenia jako JSON, jeden obiekt na wiersz",
    // Line prefixes (69-70)
    "błąd: ",
    "ostrzeżenie: ",
    // Labels, value words and column headings (71-103)
    "Plik:",
    "Tor:",
    "Auto:",
    "Kierowca:",
    "Rekordy:",
    "Sektory:",
    "Sesja:",
    "brak",
    "tak",
    "nie",
    "nazwa",
    "typ",
    "jednostka",
    "opis",
    "rekord",
    "Rozmiar:",
    "Wersja / status:",
    "YAML (offset, długość):",
    "Czas nagrania:",
    "lapCount (nagłówek):",
    "Start sesji:",
    "Epoka sesji (unix):",
    "ID sesji / podsesji:",
    "Typ / kategoria:",
    "Sesje w YAML:",
    "Bieżąca sesja:",
    "  ID / nazwa:",
    "  Zakręty (YAML):",
    "  Długość:",
    "  Szer. / dł. geogr.:",
    "  Odcięcie:",
    "obr./min",
    "  Biegi do przodu:",
    // Lap table (104-115)
    "nr",
    "rodzaj",
    "czas",
    "interpolacja",
    "różnica",
    "poza torem",
    "incydenty",
    "próbki",
    "czas sesji",
    "Brak kanałów:",
    "Brak okrążeń.",
    "Okrążenia:",
    // Comparison (116-137)
    "na mecie",
    "okrążenie",
    "referencja",
    "Sektory (czas; w nawiasie różnica do R):",
    "sektor",
    "od m",
    "do m",
    "teoretyczne",
    "razem",
    "Brak zakrętów: prędkość na referencji nie ma wyraźnych minimów.",
    "wierzchołek m",
    "hamowanie R m",
    "pełny gaz R m",
    "strata s",
    "Δ hamowanie m",
    "Δ gaz m",
    "podpowiedź",
    "czas s",
    "gaz %",
    "hamulec %",
    "bieg",
    "kierownica °",
    // Dump and export errors (138-139)
    "plik nie zawiera rekordów",
    "wybierz dokładnie jeden format wyjścia: --csv albo --json",
    // Library (140-158)
    "  nagranie jest wykluczone; import samego pliku albo `qel library include` zdejmie "
    "wykluczenie",
    "  zdjęto wykluczenie tego nagrania; automatyczny import znów je przyjmie",
    "Filtr:",
    "Brak okrążeń. Dodaj pliki poleceniem `qel library import`.",
    "Żadne okrążenie nie pasuje do filtra.",
    "plik",
    "Okrążenie:",
    "Plik źródłowy:",
    "Numer / rodzaj:",
    "Czas:",
    "Flagi:",
    "Próbki w pliku:",
    "Wycinek:",
    "Plik okrążenia:",
    "Kolumny:",
    "usunięto i wykluczono",
    "usunięto",
    "  automatyczny import (qel watch, import folderu) pominie to nagranie; wykluczenie zdejmie "
    "`qel library include` albo import samego pliku",
    "Automatyczny import (qel watch, import folderu) znów przyjmie te nagrania.",
    // Watch (159-161)
    "kolejna próba dopiero po zmianie pliku",
    "czas minął",
    "obserwator folderu zakończył pracę",
    // Counted words (162-172)
    "okrążenie",
    "okrążenia",
    "okrążeń",
    "plik",
    "pliki",
    "plików",
    "pliku",
    "plików",
    "nagranie",
    "nagrania",
    "nagrań",
};

// Each `#ifdef` in the table swaps one literal for one literal, so this length holds on every
// platform the code is built for.
static_assert(std::size(k_english) == k_message_count, "English table has the wrong length");
// A text added to one table but not the other stops the build here or at the English check.
static_assert(std::size(k_polish) == k_message_count, "Polish table has the wrong length");
// Together with the two length checks, this makes a text appended without a new name, or a name
// appended without its texts, fail to compile. Names before the last one are matched to texts only
// by their position in `Msg`, so a new message must go at the same position in the enum and in
// both tables.
static_assert(static_cast<std::size_t>(Msg::RecordingMany) + 1 == k_message_count,
              "the last name does not name the last text");

}  // namespace

// Indexes straight into the chosen table with the enum's value. The returned view refers to a
// string literal, so it stays valid for the whole run.
std::string_view catalog_text_in(Language lang, Msg id) {
    // Every caller passes a named message; a value past the end is a programming error.
    const auto index = static_cast<std::size_t>(id);
    // `assert` is active only when NDEBUG is not defined, so this bound check runs only in such
    // builds.
    assert(index < k_message_count);
    // Any language other than `Language::Pl` reads the English table.
    return lang == Language::Pl ? k_polish[index] : k_english[index];
}

// Reads the current language anew on each call. `show_text_in`, for example, takes one captured
// language and uses `catalog_text_in`, so all of its lines agree.
std::string_view catalog_text(Msg id) { return catalog_text_in(current_language(), id); }

// Maps a count to the grammatical form of the word that follows it. Exactly 1 is One in both
// languages. English has no Few, so every other count, 0 included, is Many.
PluralForm plural_form_in(Language lang, std::uint64_t n) {
    if (n == 1) return PluralForm::One;
    if (lang == Language::En) return PluralForm::Many;
    // Polish looks at the last digit and the last two digits. For example: 3 gives 3 and 3, so
    // Few; 22 gives 2 and 22, so Few; 12 gives 2 and 12, so Many, because 12 to 14 are excluded;
    // 112 gives 2 and 12, so Many too.
    std::uint64_t last = n % 10;
    std::uint64_t last_two = n % 100;
    if (last >= 2 && last <= 4 && !(last_two >= 12 && last_two <= 14)) return PluralForm::Few;
    // Every other Polish count takes the Many form: 0, every number from 5 to 21, and any count
    // ending in 0, 1 or 5 to 9. Only exactly 1 is One, so 21 and 101 are Many.
    return PluralForm::Many;
}

// Same as `plural_form_in`, with the language that is current at the call.
PluralForm plural_form(std::uint64_t n) { return plural_form_in(current_language(), n); }

// Chooses among the three message ids of a `WordForms` by the plural form of n, then looks the
// chosen id up in the same language, so the form and the word never come from different languages.
// With n = 2 it returns the text of `forms.few` in Polish and `forms.many` in English.
std::string_view counted_word_in(Language lang, const WordForms& forms, std::uint64_t n) {
    switch (plural_form_in(lang, n)) {
        case PluralForm::One: return catalog_text_in(lang, forms.one);
        case PluralForm::Few: return catalog_text_in(lang, forms.few);
        case PluralForm::Many: break;
    }
    // The Many case breaks out of the switch to this return, so the function always ends in a
    // return statement.
    return catalog_text_in(lang, forms.many);
}

// Same as `counted_word_in`, with the language that is current at the call.
std::string_view counted_word(const WordForms& forms, std::uint64_t n) {
    return counted_word_in(current_language(), forms, n);
}

// Ignores the plural rules and has only two cases, in either language: exactly 1 takes
// FilesFromOne, and every other count, including 0 and 2 to 4, takes FilesFromOther.
std::string_view files_from_word_in(Language lang, std::uint64_t n) {
    return catalog_text_in(lang, n == 1 ? Msg::FilesFromOne : Msg::FilesFromOther);
}

// Same as `files_from_word_in`, with the language that is current at the call.
std::string_view files_from_word(std::uint64_t n) {
    return files_from_word_in(current_language(), n);
}

}  // namespace qel
