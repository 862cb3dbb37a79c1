// The import of one file that the folder watcher reported ready, and the
// state of the watch command's main loop that it works on (WatchSession).
//
// A reported file is imported as a batch of one file found by the watcher,
// not named by the user: the exclusion list is honoured and never lifted. The
// outcome becomes one event:
// - an error: ImportError, and a retry scheduled in the RetryQueue by the
//   stamp the watcher reported (the loop has the watcher report the file
//   again when the retry is due);
// - excluded, or skipped because the exclusion list is unreadable: Excluded
//   or Skipped, and the path waits in `waiting_for_settings` until
//   settings.json changes (the first path to enter the empty set fixes the
//   settings stamp to compare against and the time of the first comparison);
// - added, updated or unchanged: Imported, counted in `imported_files`.
// The Ready event comes first; when standard output is closed there, the
// file is not imported. Events are handed to the caller's printer, which
// writes them and says whether to go on.
//
// Main thread only: nothing here is shared with the watcher's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "library/library_store.h"
#include "model/error.h"
#include "model/result.h"
#include "watch/file_stamp.h"
#include "watch/retry_queue.h"
#include "watch/watch_events.h"

namespace qel {

// Writes one event: true to go on, false when standard output is closed, or
// the output error.
using WatchEventPrinter = std::function<Result<bool, Error>(const WatchOutputEvent&)>;

// How often settings.json is compared while files wait for it to change.
inline constexpr std::chrono::seconds k_settings_check_interval{2};

struct WatchSession {
    LibraryStore store;
    RetryQueue retry;
    std::filesystem::path settings_path;
    std::optional<FileStamp> settings_stamp;
    MonoInstant next_settings_check;
    std::uint64_t imported_files = 0;
    std::set<std::filesystem::path> waiting_for_settings;
    bool json = false;
};

// Handles one FileReady {path, stamp}: true to go on, false when standard
// output is closed, or the printer's output error. Import failures become
// events, never errors.
Result<bool, Error> import_ready_file(WatchSession& session, const std::filesystem::path& path,
                                      const FileStamp& stamp, const WatchEventPrinter& print);

// The event of an import's outcome, with the session updated for it.
WatchOutputEvent ready_import_event(WatchSession& session, const std::filesystem::path& path,
                                    const FileStamp& stamp,
                                    const std::optional<FileStamp>& settings_stamp,
                                    Result<ImportResult, LibraryError> outcome);

}  // namespace qel
