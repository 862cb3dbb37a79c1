// Which stored recording a path is: the one step every lookup by source key
// goes through (import preparation, the batch, the commit, the cache of
// excluded files, `library remove` and `library include`).
//
// Paths that differ only in letter case have one source key, as on Windows.
// On a case-sensitive folder (Linux, folders made by WSL or git, network
// shares) Case.ibt and case.ibt may still be two files. So a path is not the
// recording stored under its key (a source, a cached excluded file, an
// exclusion) when the stored path is spelt differently and still names an
// existing regular file other than the one at the path (another device and
// inode, or volume serial and file index): the two are twins. The stored
// path is the same recording as before when it has the same text, when it
// no longer exists (the file was renamed in letter case only), when it names
// the same file (through a link, or a Windows spelling of the same path), or
// when the system gives no identity to tell the two apart.
//
// What a twin means is the caller's: the import reports CaseClash (the path
// first, the stored path second) only for a file it would otherwise import,
// so an excluded twin stays excluded; removal refuses with CaseClash and
// changes nothing; the cache of excluded files keeps the entry it holds; and
// `include` lifts the exclusion as it did before (an exclusion names a
// recording, and the path is the one it was excluded under, up to letter
// case).
#pragma once

#include <cstdint>
#include <filesystem>

namespace qel {

enum class SourceMatch : std::uint8_t {
    Other,  // another source key
    Same,   // the recording stored under the key
    Twin,   // the same key, but the stored path names another existing file
};

// `stored` is the path of the recording as the library holds it. Touches the
// disk only when the two texts differ and the keys are equal.
SourceMatch match_source(const std::filesystem::path& path, const std::filesystem::path& stored);

}  // namespace qel
