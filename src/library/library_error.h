// LibraryError: the one error type of the lap library — its folder, lock and
// atomic writes, index.json, lap files, the import, the exclusion list and
// the library commands. Each of the 23 variants carries the values its
// message needs and builds the message in English and Polish; printing picks
// the half of the process language (`shared_language`), `text` picks one
// explicitly.
//
// Five variants carry an OS error and `Ibt` carries the reader's error as the
// cause: the cause is never part of the variant's own message; chain printers
// show it after ": " (`chain_text`, `causes`).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "model/bilingual.h"
#include "platform/os_error.h"
#include "telemetry/ibt_error.h"

namespace qel {

class LibraryError {
public:
    using Path = std::filesystem::path;

    // A file cannot be read or examined, or a folder cannot be listed.
    struct Read {
        Path path;
        OsError source;
    };
    // A file cannot be written or moved onto its final name, or its content
    // cannot be produced (`write_error_with_text`).
    struct Write {
        Path path;
        OsError source;
    };
    struct CreateDir {
        Path path;
        OsError source;
    };
    struct Remove {
        Path path;
        OsError source;
    };
    // A recording cannot be read during an import.
    struct Ibt {
        Path path;
        IbtError source;
    };
    // A recording's session header holds a number that is not finite.
    struct InvalidSession {
        Path path;
        Bilingual field;
        double value = 0;
    };
    // An import path names something that is not a file.
    struct NotAFile {
        Path path;
    };
    // A path (of a recording to import or a source to remove) that differs
    // from a source's only in letter case, while the source's path still
    // names another file (a case-sensitive folder holding Case.ibt and
    // case.ibt).
    struct CaseClash {
        Path path;
        Path other;
    };
    struct MissingPath {
        Path path;
    };
    // A wildcard pattern matches no .ibt file.
    struct NoMatch {
        Path pattern;
    };
    struct NoIbtFiles {
        Path folder;
    };
    struct MissingLibrary {
        Path path;
    };
    // index.lock stayed held by another process for the whole timeout.
    struct Locked {
        Path path;
        double waited_s = 0;
    };
    struct Lock {
        Path path;
        OsError source;
    };
    struct CorruptLapFile {
        Path path;
        Bilingual reason;
    };
    struct CorruptIndex {
        Path path;
        Bilingual reason;
    };
    struct UnknownLap {
        std::string id;
    };
    struct UnknownSource {
        Path path;
    };
    // A .lap file holds another lap than the one its name promises.
    struct LapIdMismatch {
        Path path;
        std::string expected;
        std::string found;
    };
    // A lap of the index cannot be loaded from its .lap file.
    struct DamagedLap {
        std::string id;
        Bilingual source;             // why the lap file is unusable
        Path source_path;             // the recording the lap came from
        bool marked = false;          // its source is marked to be read again
        bool source_missing = false;  // the recording file is gone
    };
    struct CorruptSettings {
        Path path;
        Bilingual reason;
    };
    // The path as displayed.
    struct NotExcluded {
        std::string path;
    };
    // An import batch could not be committed: the batch's error text.
    struct BatchFailed {
        Bilingual text;
    };

    using Variant =
        std::variant<Read, Write, CreateDir, Remove, Ibt, InvalidSession, NotAFile, CaseClash,
                     MissingPath, NoMatch, NoIbtFiles, MissingLibrary, Locked, Lock, CorruptLapFile,
                     CorruptIndex, UnknownLap, UnknownSource, LapIdMismatch, DamagedLap,
                     CorruptSettings, NotExcluded, BatchFailed>;

    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    LibraryError(V v) : v_(std::move(v)) {}

    const Variant& variant() const { return v_; }
    template <class V>
    bool is() const {
        return std::holds_alternative<V>(v_);
    }
    template <class V>
    const V& as() const {
        return std::get<V>(v_);
    }
    template <class V>
    V& as() {
        return std::get<V>(v_);
    }

    // Both texts of the variant's own message (no cause).
    Bilingual texts() const;
    // The message in the given language / in the language of `shared_language`.
    std::string text(Language lang) const;
    std::string display() const;
    // The message followed by each cause after ": ", in the given language.
    std::string chain_text(Language lang) const;
    // The texts of the causes after the message, in the process language:
    // the OS message, or the reader's error and its own cause.
    std::vector<std::string> causes() const;
    // The OS error of Read, Write, CreateDir, Remove and Lock.
    std::optional<OsError> os_source() const;
    // The reader's error of Ibt.
    const IbtError* ibt_source() const;
    // Debug form, e.g. UnknownLap("x") or Locked { path: "...", waited_s: 10 }.
    std::string debug() const;

private:
    Variant v_;
};

// The message of a damaged lap in one language: the lap, why its file is
// unusable, and how it can come back (missing source > marked > unmarked).
std::string damaged_lap_text(const LibraryError::DamagedLap& lap, Language lang);

// A Write error for `path` whose cause is `text` in the language of
// `shared_language` at the moment of the call: for a file that cannot be
// written because its content cannot be produced.
LibraryError write_error_with_text(const std::filesystem::path& path, const Bilingual& text);

// Writes the display text unchanged.
std::ostream& operator<<(std::ostream& os, const LibraryError& e);
// Writes the debug form (how test frameworks print the value).
void PrintTo(const LibraryError& e, std::ostream* os);

}  // namespace qel
