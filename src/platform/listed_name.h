// A name as a folder listing gave it, and the one way back from it to the
// entry it names.
//
// A listing (platform/folder.h) gives each entry's name exactly as the file
// system holds it. Joined to its folder in plain form, such a name does not
// always reach that entry again: Windows processes every plain path before
// the file system sees it and drops a name's trailing dots and spaces, so
// "Season 2024." becomes "Season 2024" and "trail " "trail" (names that WSL,
// git and Linux shares make), and the entry looks missing. A verbatim path
// ("\\?\C:\...", platform/long_path.h) reaches the file system unprocessed.
//
// `ListedName` holds a listed name and converts to no path: it is read as
// text (`text`, for extensions, patterns and messages) or as a key
// (`native`), and `listed_path` is the only way to join it to its folder:
// - on Windows a name that ends in a dot or a space is joined to the
//   verbatim form of the folder's full path (`absolute_or_given`,
//   `verbatim_form`): "C:\tel" and "Season 2024." give
//   "\\?\C:\tel\Season 2024."; a folder that is verbatim already is joined
//   as it is, and so everything found below such a name stays verbatim.
//   Every other name is joined as `folder / name`, so a path without such
//   names is stored and shown as it always was. A folder that has no full
//   path, or one on a device that is neither a drive nor a share, is joined
//   in plain form too.
// - on POSIX a path is never processed: `folder / name`.
// The path `listed_path` gives names the entry when it is given again (to
// `laps`, `library remove`, `library include`): the library keeps it as it
// is, and its source key is that of the plain spelling (platform/path_prefix.h).
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace qel {

class ListedName {
public:
    ListedName() = default;
    explicit ListedName(std::filesystem::path name) : name_(std::move(name)) {}

    // The name as UTF-8, with U+FFFD for what is not valid Unicode
    // (`path_to_utf8`).
    std::string text() const;
    // The name's native form: a key that tells two names apart exactly.
    const std::filesystem::path::string_type& native() const { return name_.native(); }

private:
    friend std::filesystem::path listed_path(const std::filesystem::path& folder,
                                             const ListedName& name);
    std::filesystem::path name_;
};

// The path under which the system reaches the entry `name` of the listing of
// `folder` (see above).
std::filesystem::path listed_path(const std::filesystem::path& folder, const ListedName& name);

}  // namespace qel
