/*
 * Turns an IbtError into text. texts() visits the held variant and builds an English and a Polish
 * message from its fields. display and text_in each return one half of that pair, and operator<<
 * writes the display text without padding. source and causes expose the OS error, but only for Io.
 * debug gives a field-by-field form, which PrintTo uses for test output.
 */
#include "telemetry/ibt_error.h"

#include <cstdio>

#include "model/overload.h"
#include "model/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// The two overloads let unsigned fields (needed, actual, index, file_len) and signed ones (offset,
// len) print without a cast; a signed value keeps its sign.
std::string num(std::uint64_t v) { return std::to_string(v); }
std::string num(std::int64_t v) { return std::to_string(v); }

}  // namespace

// Both languages are built on every call, even when the caller keeps one. For example,
// TooShort{112, 100} gives "the file is too short: at least 112 B needed, 100 B present".
Bilingual IbtError::texts() const {
    return std::visit(
        Overload{
            [](const Io& e) -> Bilingual {
                // The path is converted to UTF-8 for the message. The OS error is left out here
                // because it is reported through causes() instead.
                std::string p = path_to_utf8(e.path);
                return {"cannot read file " + p, "nie można odczytać pliku " + p};
            },
            [](const TooShort& e) -> Bilingual {
                return {"the file is too short: at least " + num(e.needed) + " B needed, " +
                            num(e.actual) + " B present",
                        "plik jest za krótki: potrzeba co najmniej " + num(e.needed) + " B, jest " +
                            num(e.actual) + " B"};
            },
            [](const InvalidHeader& e) -> Bilingual {
                return {"invalid header: " + e.reason.en, "nieprawidłowy nagłówek: " + e.reason.pl};
            },
            [](const InvalidChannel& e) -> Bilingual {
                return {"invalid header of channel no. " + num(e.index) + ": " + e.reason.en,
                        "nieprawidłowy nagłówek kanału nr " + num(e.index) + ": " + e.reason.pl};
            },
            [](const MissingChannel& e) -> Bilingual {
                return {"required channel " + e.name + " is missing",
                        "brak wymaganego kanału " + e.name};
            },
            [](const YamlOutOfFile& e) -> Bilingual {
                return {"the session YAML area (offset " + num(e.offset) + ", length " +
                            num(e.len) + " B) lies outside the file (" + num(e.file_len) + " B)",
                        "obszar YAML sesji (offset " + num(e.offset) + ", długość " + num(e.len) +
                            " B) wykracza poza plik (" + num(e.file_len) + " B)"};
            },
        },
        v_);
}

std::string IbtError::display() const { return text_in(shared_language_value()); }

std::string IbtError::text_in(Language lang) const {
    Bilingual t = texts();
    // t is a local, so the chosen half can be moved out instead of copied.
    return lang == Language::Pl ? std::move(t.pl) : std::move(t.en);
}

std::optional<OsError> IbtError::source() const {
    // Io is the only variant that carries an OS error, so every other variant yields nullopt.
    if (const Io* io = std::get_if<Io>(&v_)) return io->source;
    return std::nullopt;
}

std::vector<std::string> IbtError::causes() const {
    // The OS message becomes the single cause, so a chain printer shows it after the error's own
    // text.
    if (const Io* io = std::get_if<Io>(&v_)) return {io->source.message()};
    return {};
}

std::string IbtError::debug() const {
    return std::visit(
        Overload{
            [](const Io& e) {
                // Unlike texts(), this uses path_exact_text and debug_quoted, and it includes the
                // numeric OS code as well as its message.
                return "Io { path: " + debug_quoted(path_exact_text(e.path)) +
                       ", source: Os { code: " + std::to_string(e.source.code) +
                       ", message: " + debug_quoted(e.source.message()) + " } }";
            },
            [](const TooShort& e) {
                return "TooShort { needed: " + num(e.needed) + ", actual: " + num(e.actual) + " }";
            },
            [](const InvalidHeader& e) {
                return "InvalidHeader(" + bilingual_debug(e.reason) + ")";
            },
            [](const InvalidChannel& e) {
                return "InvalidChannel { index: " + num(e.index) +
                       ", reason: " + bilingual_debug(e.reason) + " }";
            },
            [](const MissingChannel& e) { return "MissingChannel(" + debug_quoted(e.name) + ")"; },
            [](const YamlOutOfFile& e) {
                return "YamlOutOfFile { offset: " + num(e.offset) + ", len: " + num(e.len) +
                       ", file_len: " + num(e.file_len) + " }";
            },
        },
        v_);
}

std::ostream& operator<<(std::ostream& os, const IbtError& e) {
    // Written unchanged: a width, fill or alignment set on the stream does
    // not pad the text (and is used up, as by any formatted output).
    const std::string text = e.display();
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
    os.width(0);
    return os;
}

void PrintTo(const IbtError& e, std::ostream* os) { *os << e.debug(); }

}  // namespace qel
