// The library subcommand chosen on the command line, as the library commands
// receive it. One alternative per subcommand, in the order the subcommands
// are defined (import, list, show, rebuild, remove, excluded, include).
//
// `paths` hold the paths exactly as typed, in command-line order, and are
// never empty (the command line requires at least one); `id`, `track` and
// `car` hold the text as typed; `track` and `car` are absent when their option
// is not given; the flags are false unless given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

}  // namespace qel
