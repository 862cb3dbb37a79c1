// The folder watcher thread: finds the files of one extension in one folder
// (never in its subfolders) whose size and modification time have stopped
// changing, and reports each once as ready; again only when its stamp changes
// or when the caller asks for a recheck.
//
// The thread (`run_watch_loop`) scans the folder at a fixed interval, measured
// on the monotonic clock between the starts of two scans. Between scans it
// waits on its input channel with the next scan as deadline, so a message
// (above all Stop) is taken at once; a message never starts a scan. Change
// notifications only mark names for a fresh metadata query at the next scan:
// polling alone finds every file.
//
// Per file the watcher keeps the stamp the listing showed, the stamp of the
// last metadata query, the stamp last reported, and when the stamp was last
// seen to change. A file is ready when its size is not 0, its current stamp
// was not reported yet, and it has not changed for `stable_for`. A quiet
// folder of old, reported files costs one listing per scan and no further
// metadata queries.
//
// Events carry their user texts as `Bilingual`s, so the caller picks the
// language when it prints them.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/bilingual.h"
#include "watch/channel.h"
#include "watch/file_stamp.h"

namespace qel {

struct WatchConfig {
    // Extension a watched file must have, without the dot (leading dots are
    // ignored); compared without regard to ASCII case.
    std::string extension;
    // How long a file's stamp must stay unchanged before it is reported.
    std::chrono::nanoseconds stable_for{0};
    // Time between the starts of two scans, clamped by `scan_interval_for`.
    std::chrono::nanoseconds poll_interval{0};
};

// Messages into the watcher thread.
struct WatchInput {
    // The paths named by one change notification.
    struct Paths {
        std::vector<std::filesystem::path> paths;
    };
    // The text of an error that the change notifier reported.
    struct NotifyError {
        std::string text;
    };
    // Report the file at this path again once stable.
    struct Recheck {
        std::filesystem::path path;
    };
    struct Stop {};

    std::variant<Paths, NotifyError, Recheck, Stop> value;
};

// Messages from the watcher thread to the caller.
struct WatchEvent {
    // The file's stamp stayed unchanged for `stable_for`.
    struct FileReady {
        std::filesystem::path path;
        FileStamp stamp;
    };
    // The polling fallback notice (at most one, always first).
    struct Warning {
        Bilingual text;
    };
    // The folder cannot be read, or the notifier reported an error.
    struct Error {
        Bilingual text;
    };

    std::variant<FileReady, Warning, Error> value;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The body of the watcher thread; returns when the watcher ends: the stop
// flag set at the start of a pass, a Stop message, every input sender gone,
// or an event that cannot be delivered. Its arguments are released when it
// returns, so the caller then sees the event channel disconnected.
void run_watch_loop(std::filesystem::path folder, WatchConfig config, Receiver<WatchInput> input,
                    Sender<WatchEvent> events, StopFlag stop_flag);

// Whether a file name (its UTF-8 text) has the configured extension: the part
// after the last "." of a name that has a "." after its first character.
bool has_watched_extension(const WatchConfig& config, std::string_view name);

// The poll interval clamped to 10 ms .. 3600 s.
std::chrono::nanoseconds scan_interval_for(std::chrono::nanoseconds poll_interval);

// Whether two paths name the same components: separator style, repeated or
// trailing separators and inner "." components make no difference; letter
// case does.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qel
