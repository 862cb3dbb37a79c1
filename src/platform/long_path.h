// The form in which a Windows path reaches the system's file calls.
//
// Windows refuses a path that does not fit, with its terminating null, in
// MAX_PATH (260) characters, and CreateDirectoryW one that does not fit in
// MAX_PATH - 12 (248), unless the path comes in its verbatim form: "\\?\"
// before a full path ("\\?\C:\..."; "\\?\UNC\server\share\..." for a share
// "\\server\share\..."). The system hands a verbatim path to the file
// system as it is, without the processing it gives every other path
// (making it full against the current folder, "/" made "\", "." and ".."
// resolved, a name's trailing dots and spaces dropped, ...). So a path that
// does not fit is first given that processing by the system itself: its
// full path comes from GetFullPathNameW (the call `absolute_or_given` makes
// too), and only the prefix is put before it here:
// - a drive path "C:\..." becomes "\\?\C:\...", and the device form of one,
//   "\\.\C:\...", becomes "\\?\C:\..." too;
// - a share "\\server\share\..." (also "\\.\UNC\server\share\...") becomes
//   "\\?\UNC\server\share\...";
// - a verbatim path, and any other device path ("\\.\pipe\..."), stays as
//   the system gave it.
// A path whose text and full form both fit is handed over as it was given,
// and the system processes it as it always has. The full path is not even
// asked for an empty path, a verbatim one ("\\?\" with backslashes: the
// system does not process it, so neither is it here) and a drive, share or
// device path that fits (processing never lengthens those).
//
// Only the system call sees this form: messages, the library's files and its
// source keys keep the path as it was given. (The one exception is a path
// made of a name that a folder listing gave and that the system would
// change, platform/listed_name.h: that path is verbatim from the start, so
// the library keeps and shows it so.)
//
// Pure and compiled on every system, so that the rules are tested on all;
// the Windows form (platform/os_win32.h, `system_path`) gives it the
// system's full path.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// MAX_PATH: the room for a path and its terminating null.
inline constexpr std::size_t k_max_path = 260;
// The room for the folder that CreateDirectoryW makes (which leaves space
// for a file name of 8.3 characters below it).
inline constexpr std::size_t k_max_new_folder_path = k_max_path - 12;

// The full path of a path as the system makes it; none when it cannot.
using FullPathOf = std::function<std::optional<std::u16string>(std::u16string_view)>;

// The text under which the system gets `path` when its calls take up to
// `limit` characters with the terminating null. `full_path_of` is asked
// only when the path may not fit; `path` itself when it has no answer.
std::u16string long_path_form(std::u16string_view path, const FullPathOf& full_path_of,
                              std::size_t limit = k_max_path);

// The verbatim form of a full path (one the system has processed already):
// "\\?\" before a drive path (and in place of the device prefix of one,
// "\\.\C:\"), "\\?\UNC\" before a share; a verbatim path, any other device
// path and one without a root stay as they are.
std::u16string verbatim_form(std::u16string_view full);

}  // namespace qel
