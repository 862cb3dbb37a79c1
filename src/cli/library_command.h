// The `library` command: the subcommand chosen on the command line, as the
// library commands receive it, and the handlers of the subcommands that this
// file runs itself.
//
// `LibraryCommand` has one alternative per subcommand, in the order the
// subcommands are defined (import, list, show, rebuild, remove, excluded,
// include).
//
// `paths` hold the paths exactly as typed, in command-line order, and are
// never empty (the command line requires at least one); `id`, `track` and
// `car` hold the text as typed; `track` and `car` are absent when their option
// is not given; the flags are false unless given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/exclusion_list.h"
#include "library/index_rebuild.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

namespace library_command {

struct Import {
    std::vector<std::filesystem::path> paths;
    bool json = false;
    bool operator==(const Import&) const = default;
};

struct List {
    std::optional<std::string> track;
    std::optional<std::string> car;
    bool json = false;
    bool operator==(const List&) const = default;
};

struct Show {
    std::string id;
    bool json = false;
    bool operator==(const Show&) const = default;
};

struct Rebuild {
    bool json = false;
    bool operator==(const Rebuild&) const = default;
};

struct Remove {
    std::vector<std::filesystem::path> paths;
    bool exclude = false;
    bool json = false;
    bool operator==(const Remove&) const = default;
};

struct Excluded {
    bool json = false;
    bool operator==(const Excluded&) const = default;
};

struct Include {
    std::vector<std::filesystem::path> paths;
    bool json = false;
    bool operator==(const Include&) const = default;
};

}  // namespace library_command

using LibraryCommand =
    std::variant<library_command::Import, library_command::List, library_command::Show,
                 library_command::Rebuild, library_command::Remove, library_command::Excluded,
                 library_command::Include>;

struct LibraryArgs;

// Runs the subcommand on the library folder: --library when given, else the
// default folder, passed on as typed (each subcommand makes it absolute and
// decides whether it must exist).
Result<void, Error> run_library_command(const LibraryArgs& args);

// ---- rebuild ---------------------------------------------------------------
// index.json rebuilt from the .lap files under the library lock; the report
// is printed after the lock is released. Skipped lap files are warnings
// ("warning: skipped ..." on standard error in text mode, the "warnings"
// array in JSON) and never make the command fail.
Result<void, Error> run_library_rebuild(const std::filesystem::path& folder,
                                        const library_command::Rebuild& options);

// The "warning: skipped {}" line of one skipped lap file.
std::string rebuild_warning_line_in(Language lang, const Bilingual& warning);
// The report text: the summary sentence, then one line per marked source,
// which says whether its recording is still there to be read again.
std::string rebuild_text_in(Language lang, std::string_view library, const RebuildReport& report);
std::string rebuild_json_in(Language lang, std::string_view library, const RebuildReport& report);

// ---- excluded --------------------------------------------------------------
// The exclusion list as settings.json holds it, read leniently: nothing is
// locked, created or written, and a missing library folder is an empty list.
Result<void, Error> run_library_excluded(const std::filesystem::path& folder,
                                         const library_command::Excluded& options);

std::string excluded_text_in(Language lang, std::string_view library,
                             const std::vector<Exclusion>& excluded);
std::string excluded_json(std::string_view library, const std::optional<std::string>& warning,
                          const std::vector<Exclusion>& excluded);

// ---- include ---------------------------------------------------------------
// Lifts exclusions path by path, each under the library lock: an exclusion
// goes when its stored path is the path's source, or when the path is a
// readable recording with the exclusion's recording id. A path that lifts
// nothing, or whose settings.json cannot be read or written, fails on its
// own; the others still run, and the command fails at the end with
// "failed to lift the exclusion for {} of {} paths".
Result<void, Error> run_library_include(const std::filesystem::path& folder,
                                        const library_command::Include& options);

struct IncludeOutcome {
    std::string file;                  // absolute path when included, as typed when failed
    std::vector<Exclusion> included;   // lifted, in list order
    std::optional<std::string> error;  // set when the path failed
};

// The exclusions that a path lifts: its stored path is the same source, or
// the recording id is equal.
bool exclusion_matches(const Exclusion& exclusion, const std::filesystem::path& absolute,
                       const std::optional<std::string>& recording);

// The recording id of a readable recording; none for anything else.
std::optional<std::string> read_recording_id(const std::filesystem::path& path);

// Standard output of an included path, standard error of a failed one.
std::string include_lines_in(Language lang, const IncludeOutcome& outcome);
std::string include_json_in(Language lang, std::string_view library,
                            const std::optional<std::string>& warning,
                            const std::vector<IncludeOutcome>& outcomes);
std::string include_failures_text_in(Language lang, std::uint64_t failed, std::uint64_t total);

}  // namespace qel
