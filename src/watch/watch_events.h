// WatchOutputEvent: everything the watch command reports, one event per
// happening: its start, each file that became stable, each import and its
// outcome, retries, warnings, errors and its end. Texts are already in the
// process language when an event is built, and paths are carried as their
// display text (invalid UTF-8 shown as U+FFFD).
//
// The JSON form of an event is one compact object on one line: "event" with
// the variant's name first, then the fields in declaration order; f64 values
// in the writer's shortest form (5.0, 0.5), a non-finite one and an absent
// optional value as null. The text form needs the message catalogue and is
// built by the command layer (cli/watch_event_output.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/import_result.h"
#include "platform/file.h"

namespace qel {

namespace watch_event {

struct Start {
    std::string dir;
    std::string library;
    double stable_secs = 0;
    double poll_secs = 0;
    std::vector<double> retry_secs;
    std::optional<std::string> library_warning;
    std::optional<std::string> settings_warning;
};
struct Ready {
    std::string path;
    std::uint64_t size = 0;
};
struct Imported {
    std::string path;
    ImportStatus status = ImportStatus::Added;
    std::uint64_t lap_count = 0;
    std::uint64_t added = 0;
    std::uint64_t kept = 0;
    std::uint64_t removed = 0;
    std::vector<std::string> ids;
    std::vector<std::string> superseded;
    std::vector<std::string> kept_by;
    std::optional<std::string> warning;
};
struct Excluded {
    std::string path;
};
struct Skipped {
    std::string path;
    std::optional<std::string> warning;
};
struct ImportError {
    std::string path;
    std::string error;
    std::uint64_t attempt = 0;
    std::optional<double> retry_in_secs;
};
struct Retry {
    std::string path;
    std::uint64_t attempt = 0;
};
struct Warning {
    std::string message;
};
struct Error {
    std::string message;
};
struct Stop {
    std::string reason;
    std::uint64_t imported_files = 0;
};

}  // namespace watch_event

using WatchOutputEvent =
    std::variant<watch_event::Start, watch_event::Ready, watch_event::Imported,
                 watch_event::Excluded, watch_event::Skipped, watch_event::ImportError,
                 watch_event::Retry, watch_event::Warning, watch_event::Error, watch_event::Stop>;

// The event's JSON line, line feed included.
std::string watch_event_json(const WatchOutputEvent& event);

}  // namespace qel
