// The user's folders from which the program's default folders start: the
// library's (local application data) and the telemetry folder's (Documents,
// else the user's profile with "Documents" under it).
//
// Windows form: SHGetKnownFolderPath with FOLDERID_LocalAppData,
// FOLDERID_Documents and FOLDERID_Profile (flags 0, no access token); the
// text the system hands back is freed in every case, also after a failure.
//
// POSIX form, from the environment: local application data is
// $XDG_DATA_HOME when that is an absolute path, else $HOME/.local/share (an
// empty path when HOME is empty); Documents is none (there is no such
// folder to ask for); the profile is $HOME when it is set and not empty.
#pragma once

#include <filesystem>
#include <optional>

namespace qel {

enum class KnownFolder { LocalAppData, Documents, Profile };

// The folder's path; none when the system cannot give it.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace qel
