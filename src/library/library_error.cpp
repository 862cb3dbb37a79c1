/*
 * Builds the English and Polish messages, the cause chains and the debug form of LibraryError.
 * texts visits the variant and builds both halves of its own message. text picks one half, and
 * display picks the process language through shared_language_value. chain_text and causes add the
 * OS or reader cause that os_source or ibt_source finds; that cause never enters texts. debug
 * prints the variant with its field names and is what PrintTo writes, while operator<< writes the
 * display text.
 */
#include "library/library_error.h"

#include "model/number_text.h"
#include "model/overload.h"
#include "model/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// Every message shows a path through this single UTF-8 conversion, so a path reads the same in all
// variants and in both languages.
std::string shown(const std::filesystem::path& p) { return path_to_utf8(p); }

// Both halves of a message whose only placeholder is one path.
Bilingual with_path(const char* en_head, const char* en_tail, const char* pl_head,
                    const char* pl_tail, const std::filesystem::path& path) {
    // The path is converted once and placed between head and tail in both languages. For example,
    // head "path ", tail " does not exist" and path /a give "path /a does not exist", and an empty
    // tail makes the path end the message.
    const std::string p = shown(path);
    return {en_head + p + en_tail, pl_head + p + pl_tail};
}

// The debug form quotes path_exact_text, which is a different conversion from the shown text used
// in messages.
std::string path_debug(const std::filesystem::path& p) { return debug_quoted(path_exact_text(p)); }

// Produces a text such as Os { code: 2, message: "..." } from the error's code and its quoted
// message.
std::string os_debug(const OsError& e) {
    return "Os { code: " + std::to_string(e.code) + ", message: " + debug_quoted(e.message()) +
           " }";
}

std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// The hint is chosen in a fixed order: a missing source wins over a marked one, and marked wins
// over unmarked. With source_missing and marked both true, the text says the file is gone and does
// not promise a restore.
std::string damaged_lap_text(const LibraryError::DamagedLap& lap, Language lang) {
    const std::string p = shown(lap.source_path);
    Bilingual hint;
    if (lap.source_missing) {
        hint = {"the source file " + p +
                    " is gone, so an import will not restore this lap; if you have a copy of "
                    "the recording, import it",
                "pliku źródłowego " + p +
                    " już nie ma, więc import nie odtworzy tego okrążenia; jeśli masz kopię "
                    "nagrania, zaimportuj ją"};
    } else if (lap.marked) {
        hint = {"the next import of file " + p + " will restore it from the recording",
                "następny import pliku " + p + " odtworzy je z nagrania"};
    } else {
        hint = {"could not mark file " + p +
                    " for re-reading; remove this source from the library and import it again",
                "nie udało się oznaczyć pliku " + p +
                    " do ponownego odczytu; usuń to źródło z biblioteki i zaimportuj je ponownie"};
    }
    // The Polish text uses „…” quotes and the English text uses straight quotes; both hold the lap
    // id, the reason from lap.source in that language, and the chosen hint.
    if (lang == Language::Pl) {
        return "okrążenie „" + lap.id + "” jest niedostępne (" + lap.source.pl + "); " + hint.pl;
    }
    return "lap \"" + lap.id + "\" is unavailable (" + lap.source.en + "); " + hint.en;
}

// Overload holds one lambda per alternative, and std::visit does not compile if an alternative has
// no matching lambda, so a new variant must add its message here. Lambdas that return a braced
// pair name Bilingual as their return type, because a braced list cannot deduce one.
Bilingual LibraryError::texts() const {
    using L = LibraryError;
    return std::visit(
        Overload{
            [](const L::Read& e) {
                // With an empty tail the path ends the message, as in "cannot read /x"; the OS
                // cause is left to chain_text and causes.
                return with_path("cannot read ", "", "nie można odczytać ", "", e.path);
            },
            [](const L::Write& e) {
                return with_path("cannot write ", "", "nie można zapisać ", "", e.path);
            },
            [](const L::CreateDir& e) {
                return with_path("cannot create folder ", "", "nie można utworzyć folderu ", "",
                                 e.path);
            },
            [](const L::Remove& e) {
                return with_path("cannot remove ", "", "nie można usunąć ", "", e.path);
            },
            [](const L::Ibt& e) {
                return with_path("cannot import ", "", "nie można zaimportować ", "", e.path);
            },
            [](const L::InvalidSession& e) -> Bilingual {
                const std::string p = shown(e.path);
                // The offending value, for instance NaN or an infinity, is printed through
                // shortest_text in both halves, together with the field name in each language.
                const std::string v = shortest_text(e.value);
                return {
                    "cannot import " + p + ": in the session header the field " + e.field.en +
                        " has the value " + v + ", which is not a finite number; nothing was saved",
                    "nie można zaimportować " + p + ": w nagłówku sesji pole " + e.field.pl +
                        " ma wartość " + v + ", która nie jest skończoną liczbą; nic nie zapisano"};
            },
            [](const L::NotAFile& e) {
                // With an empty head the message starts with the path, as in "/x is not a file".
                return with_path("", " is not a file", "", " nie jest plikiem", e.path);
            },
            [](const L::CaseClash& e) -> Bilingual {
                const std::string p = shown(e.path);
                const std::string o = shown(e.other);
                return {p + " has the same path, up to letter case, as " + o +
                            ", which is another file",
                        p + " ma tę samą ścieżkę, pomijając wielkość liter, co " + o +
                            ", a to inny plik"};
            },
            [](const L::MissingPath& e) {
                return with_path("path ", " does not exist", "ścieżka ", " nie istnieje", e.path);
            },
            [](const L::NoMatch& e) {
                return with_path("pattern ", " matches no .ibt file", "wzorzec ",
                                 " nie pasuje do żadnego pliku .ibt", e.pattern);
            },
            [](const L::NoIbtFiles& e) {
                return with_path("folder ", " contains no .ibt files", "folder ",
                                 " nie zawiera plików .ibt", e.folder);
            },
            [](const L::MissingLibrary& e) {
                return with_path("library folder ", " does not exist", "folder biblioteki ",
                                 " nie istnieje", e.path);
            },
            [](const L::Locked& e) -> Bilingual {
                const std::string p = shown(e.path);
                // waited_s is in seconds; shortest_text gives its text, and " s" is appended after
                // it.
                const std::string s = shortest_text(e.waited_s);
                return {"the library is busy in another process: lock " + p +
                            " was not released within " + s + " s",
                        "biblioteka jest zajęta przez inny proces: blokada " + p +
                            " nie zwolniła się przez " + s + " s"};
            },
            [](const L::Lock& e) {
                return with_path("cannot acquire lock ", "", "nie można założyć blokady ", "",
                                 e.path);
            },
            [](const L::CorruptLapFile& e) -> Bilingual {
                const std::string p = shown(e.path);
                return {"corrupt lap file " + p + ": " + e.reason.en,
                        "uszkodzony plik okrążenia " + p + ": " + e.reason.pl};
            },
            [](const L::CorruptIndex& e) -> Bilingual {
                const std::string p = shown(e.path);
                return {"corrupt library index " + p + ": " + e.reason.en,
                        "uszkodzony indeks biblioteki " + p + ": " + e.reason.pl};
            },
            [](const L::UnknownLap& e) -> Bilingual {
                return {"the library has no lap with the identifier \"" + e.id + "\"",
                        "w bibliotece nie ma okrążenia o identyfikatorze „" + e.id + "”"};
            },
            [](const L::UnknownSource& e) {
                return with_path("the library has no source ", "", "w bibliotece nie ma źródła ",
                                 "", e.path);
            },
            [](const L::LapIdMismatch& e) -> Bilingual {
                const std::string p = shown(e.path);
                return {"lap file " + p + " contains lap \"" + e.found + "\", but \"" + e.expected +
                            "\" was expected",
                        "plik okrążenia " + p + " zawiera okrążenie „" + e.found +
                            "”, a oczekiwano „" + e.expected + "”"};
            },
            [](const L::DamagedLap& e) -> Bilingual {
                // Each half is built by damaged_lap_text, so this message and the free function's
                // text never differ.
                return {damaged_lap_text(e, Language::En), damaged_lap_text(e, Language::Pl)};
            },
            [](const L::CorruptSettings& e) -> Bilingual {
                const std::string p = shown(e.path);
                return {"corrupt settings file " + p + ": " + e.reason.en +
                            "; fix or remove it before changing the exclusion list",
                        "uszkodzony plik ustawień " + p + ": " + e.reason.pl +
                            "; popraw go albo usuń, zanim zmienisz listę wykluczeń"};
            },
            [](const L::NotExcluded& e) -> Bilingual {
                // NotExcluded already holds display text, so it is used as it is, without shown.
                return {e.path + " is not on the list of excluded recordings",
                        e.path + " nie jest na liście wykluczonych nagrań"};
            },
            [](const L::BatchFailed& e) -> Bilingual { return e.text; },
        },
        v_);
}

// Both halves are built and the chosen half is moved out; the other half is discarded.
std::string LibraryError::text(Language lang) const {
    Bilingual t = texts();
    return lang == Language::Pl ? std::move(t.pl) : std::move(t.en);
}

// The language is read at every call, so the same error prints in whichever language is current at
// that moment.
std::string LibraryError::display() const { return text(shared_language_value()); }

// The five variants that carry an OsError return a copy of it. Ibt is excluded because its cause
// is an IbtError, which ibt_source reports, and every other variant gives nullopt.
std::optional<OsError> LibraryError::os_source() const {
    return std::visit(
        [](const auto& e) -> std::optional<OsError> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Read> || std::is_same_v<T, Write> ||
                          std::is_same_v<T, CreateDir> || std::is_same_v<T, Remove> ||
                          std::is_same_v<T, Lock>) {
                return e.source;
            } else {
                return std::nullopt;
            }
        },
        v_);
}

const IbtError* LibraryError::ibt_source() const {
    // The pointer aims into v_ and stays valid only while this error lives and its variant is not
    // reassigned.
    if (const Ibt* e = std::get_if<Ibt>(&v_)) return &e->source;
    return nullptr;
}

// The OS message comes from message(), while the reader's error comes from text_in with the
// process language.
std::vector<std::string> LibraryError::causes() const {
    const Language lang = shared_language_value();
    // os_source and ibt_source never both apply. Read gives one entry, Ibt gives one entry or two
    // when the reader's error has its own OS cause, and every other variant gives an empty list.
    if (auto os = os_source()) return {os->message()};
    if (const IbtError* ibt = ibt_source()) {
        std::vector<std::string> out{ibt->text_in(lang)};
        if (auto os = ibt->source()) out.push_back(os->message());
        return out;
    }
    return {};
}

// Each cause is joined with ": " in the given language. For example, Read on /x gives "cannot read
// /x: <OS message>", and Ibt can give three parts.
std::string LibraryError::chain_text(Language lang) const {
    std::string out = text(lang);
    if (auto os = os_source()) {
        out += ": " + os->message_in(lang);
    } else if (const IbtError* ibt = ibt_source()) {
        out += ": " + ibt->text_in(lang);
        if (auto os = ibt->source()) out += ": " + os->message_in(lang);
    }
    return out;
}

std::string LibraryError::debug() const {
    using L = LibraryError;
    // These three helpers cover the shapes shared by several variants: a path with an OS source, a
    // single value in parentheses, and a path with a bilingual reason.
    auto path_os = [](const char* name, const Path& p, const OsError& e) {
        return std::string(name) + " { path: " + path_debug(p) + ", source: " + os_debug(e) + " }";
    };
    auto one = [](const char* name, const std::string& quoted) {
        return std::string(name) + "(" + quoted + ")";
    };
    auto path_reason = [](const char* name, const Path& p, const Bilingual& r) {
        return std::string(name) + " { path: " + path_debug(p) + ", reason: " + bilingual_debug(r) +
               " }";
    };
    // This visit mirrors the one in texts, one lambda per alternative, and the lambdas capture the
    // helpers by reference.
    return std::visit(
        Overload{
            [&](const L::Read& e) { return path_os("Read", e.path, e.source); },
            [&](const L::Write& e) { return path_os("Write", e.path, e.source); },
            [&](const L::CreateDir& e) { return path_os("CreateDir", e.path, e.source); },
            [&](const L::Remove& e) { return path_os("Remove", e.path, e.source); },
            [&](const L::Ibt& e) {
                return "Ibt { path: " + path_debug(e.path) + ", source: " + e.source.debug() + " }";
            },
            [&](const L::InvalidSession& e) {
                return "InvalidSession { path: " + path_debug(e.path) +
                       ", field: " + bilingual_debug(e.field) +
                       ", value: " + shortest_text(e.value) + " }";
            },
            [&](const L::NotAFile& e) { return one("NotAFile", path_debug(e.path)); },
            [&](const L::CaseClash& e) {
                return "CaseClash { path: " + path_debug(e.path) +
                       ", other: " + path_debug(e.other) + " }";
            },
            [&](const L::MissingPath& e) { return one("MissingPath", path_debug(e.path)); },
            [&](const L::NoMatch& e) { return one("NoMatch", path_debug(e.pattern)); },
            [&](const L::NoIbtFiles& e) { return one("NoIbtFiles", path_debug(e.folder)); },
            [&](const L::MissingLibrary& e) { return one("MissingLibrary", path_debug(e.path)); },
            [&](const L::Locked& e) {
                return "Locked { path: " + path_debug(e.path) +
                       ", waited_s: " + shortest_text(e.waited_s) + " }";
            },
            [&](const L::Lock& e) { return path_os("Lock", e.path, e.source); },
            [&](const L::CorruptLapFile& e) {
                return path_reason("CorruptLapFile", e.path, e.reason);
            },
            [&](const L::CorruptIndex& e) { return path_reason("CorruptIndex", e.path, e.reason); },
            [&](const L::UnknownLap& e) { return one("UnknownLap", debug_quoted(e.id)); },
            [&](const L::UnknownSource& e) { return one("UnknownSource", path_debug(e.path)); },
            [&](const L::LapIdMismatch& e) {
                return "LapIdMismatch { path: " + path_debug(e.path) +
                       ", expected: " + debug_quoted(e.expected) +
                       ", found: " + debug_quoted(e.found) + " }";
            },
            [&](const L::DamagedLap& e) {
                return "DamagedLap { id: " + debug_quoted(e.id) +
                       ", source: " + bilingual_debug(e.source) +
                       ", source_path: " + path_debug(e.source_path) +
                       ", marked: " + flag(e.marked) +
                       ", source_missing: " + flag(e.source_missing) + " }";
            },
            [&](const L::CorruptSettings& e) {
                return path_reason("CorruptSettings", e.path, e.reason);
            },
            [&](const L::NotExcluded& e) { return one("NotExcluded", debug_quoted(e.path)); },
            [&](const L::BatchFailed& e) { return one("BatchFailed", bilingual_debug(e.text)); },
        },
        v_);
}

// The cause text is fixed into an OsError when the error is made. If the language changes later,
// "cannot write …" follows the new language while the cause keeps the old one.
LibraryError write_error_with_text(const std::filesystem::path& path, const Bilingual& text) {
    return LibraryError::Write{path, OsError::other(text.shared())};
}

std::ostream& operator<<(std::ostream& os, const LibraryError& e) {
    // The display text is taken in the process language at the moment of printing.
    const std::string text = e.display();
    // Unformatted write copies the bytes unchanged and ignores any stream width or fill.
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Formatted output resets the width after each value; doing the same here keeps a pending setw
    // from reaching the next output.
    os.width(0);
    return os;
}

// Printing uses the debug form, not the display text, so assertion failures show the variant and
// its fields.
void PrintTo(const LibraryError& e, std::ostream* os) { *os << e.debug(); }

}  // namespace qel
