// Loading one lap of the index from its .lap file (library show).
//
// A lap whose file is missing, fails its checks or holds another lap is
// damaged: its recording is marked to be read again (mtime_unix_ns 0) so the
// next import restores the lap, and DamagedLap tells the user how the lap can
// come back. The mark goes into a freshly read index.json under the library
// lock, waited for 2 s at most; the store in memory is left as it is (its
// stamp no longer matches the file, so its next reload picks the mark up).
// Marking is best effort: any failure on the way only leaves `marked` false.
#pragma once

#include <string_view>

#include "library/lap_file.h"
#include "library/library_error.h"
#include "library/library_store.h"
#include "model/result.h"

namespace qel {

// The lap's file read strictly; UnknownLap for an identifier that is not in
// the index (or breaks the identifier rule), DamagedLap for a damaged lap,
// any other read failure (access denied, say) unchanged.
Result<LapFile, LibraryError> open_library_lap(const LibraryStore& store, std::string_view id);

}  // namespace qel
