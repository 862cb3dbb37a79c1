// IbtError: the one error type of the telemetry file reader. Every failure of
// opening or parsing an .ibt file, and of reading its sample table, is one of
// six variants; each carries the values its message needs and builds the
// message in English and Polish. Printing picks the half of the process
// language (`shared_language`); `text_in` picks one explicitly, which is how
// other subsystems embed a reader error in their own two texts.
//
// The operating system's error inside `Io` is the error's cause: it is not
// part of the text and is shown by chain printers after ": ".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "model/bilingual.h"
#include "platform/os_error.h"

namespace qel {

class IbtError {
public:
    // The file could not be read; `path` as the caller gave it.
    struct Io {
        std::filesystem::path path;
        OsError source;
    };
    // The file is shorter than a part the reader needs.
    struct TooShort {
        std::uint64_t needed = 0;
        std::uint64_t actual = 0;
    };
    // A main-header value is out of range.
    struct InvalidHeader {
        Bilingual reason;
    };
    // A variable header (0-based `index`) is bad.
    struct InvalidChannel {
        std::uint64_t index = 0;
        Bilingual reason;
    };
    // A channel the sample table cannot do without is absent.
    struct MissingChannel {
        std::string name;
    };
    // The session-info area does not lie inside the file.
    struct YamlOutOfFile {
        std::int64_t offset = 0;
        std::int64_t len = 0;
        std::uint64_t file_len = 0;
    };

    using Variant =
        std::variant<Io, TooShort, InvalidHeader, InvalidChannel, MissingChannel, YamlOutOfFile>;

    IbtError(Io v) : v_(std::move(v)) {}
    IbtError(TooShort v) : v_(v) {}
    IbtError(InvalidHeader v) : v_(std::move(v)) {}
    IbtError(InvalidChannel v) : v_(std::move(v)) {}
    IbtError(MissingChannel v) : v_(std::move(v)) {}
    IbtError(YamlOutOfFile v) : v_(v) {}

    const Variant& variant() const { return v_; }
    template <class V>
    bool is() const {
        return std::holds_alternative<V>(v_);
    }
    template <class V>
    const V& as() const {
        return std::get<V>(v_);
    }

    // Both texts of the error.
    Bilingual texts() const;
    // The text in the language of `shared_language`.
    std::string display() const;
    // The text in the chosen language, whatever the process language.
    std::string text_in(Language lang) const;
    // The OS error of `Io`; none for every other variant.
    std::optional<OsError> source() const;
    // The chain of causes after the error's own text: the OS message for `Io`.
    std::vector<std::string> causes() const;
    // Debug form, e.g. TooShort { needed: 112, actual: 100 }.
    std::string debug() const;

private:
    Variant v_;
};

// Writes the display text as it is; the stream's width, fill and alignment
// are ignored.
std::ostream& operator<<(std::ostream& os, const IbtError& e);
// Writes the debug form (how test frameworks print the value).
void PrintTo(const IbtError& e, std::ostream* os);

}  // namespace qel
