// Windows verbatim and device path prefixes.
//
// Windows names one file C:\d\x.ibt also \\?\C:\d\x.ibt (the verbatim form,
// which the system passes on without normalising it) and \\.\C:\d\x.ibt
// (the device form), and a share \\server\share\x also \\?\UNC\server\share\x
// (and \\.\UNC\...). `without_device_prefix` takes such a prefix off, so that
// code comparing paths (the library's source keys) sees one spelling; the
// path it returns is for comparing, not for opening: a verbatim path may be
// longer than the unprefixed form allows. The prefix is read by
// platform/path_root.h: written with either separator, except that after a
// verbatim "\\?\" only "\" separates. Other device paths
// (\\?\Volume{...}\x, \\.\pipe\x) and every POSIX path are returned
// unchanged: only Windows paths have such prefixes, on POSIX "\\?\C:\x"
// is a relative file name.
#pragma once

#include <filesystem>

namespace qel {

std::filesystem::path without_device_prefix(const std::filesystem::path& path);

}  // namespace qel
