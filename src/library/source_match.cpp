#include "library/source_match.h"

#include "library/library_folder.h"
#include "platform/folder.h"

namespace qel {

namespace fs = std::filesystem;

SourceMatch match_source(const fs::path& path, const fs::path& stored) {
    if (path == stored) return SourceMatch::Same;
    if (!same_source(path, stored)) return SourceMatch::Other;
    auto mine = file_metadata(path);
    auto theirs = file_metadata(stored);
    // A path or stored file that cannot be examined (gone, renamed in letter
    // case only) is no other file.
    if (!mine || !theirs || theirs->kind != FileKind::File) return SourceMatch::Same;
    // One file reached by two spellings (a link, a Windows path prefix); an
    // identity the system does not give counts as the same file.
    if (!mine->identity || !theirs->identity || *mine->identity == *theirs->identity)
        return SourceMatch::Same;
    return SourceMatch::Twin;
}

}  // namespace qel
