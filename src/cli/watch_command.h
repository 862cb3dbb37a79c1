// `qel watch [FOLDER] [--stable-secs N] [--retry-secs S,S,...] [--exit-after S]
// [--json] [--library FOLDER]`: watches one folder (by default the telemetry
// folder of the settings) and imports every .ibt recording into the library
// once the folder watcher reports it stable, printing one event per
// happening (cli/watch_event_output.h).
//
// Order of work: the option values (nothing touched yet); the settings and
// the watched folder, which must be a folder (nothing created yet); the
// library folder created and opened; the watcher started; the Start event;
// then the main loop on this thread. Each pass of the loop blocks in one wait
// on the watcher's events, as long as the least of 3600 s, the time to the
// deadline, the time to the next due retry and, only while files wait for
// the settings, the time to the next comparison of settings.json (every
// 2 s). After each pass the due retries are announced and rechecked, and
// settings.json is compared.
//
// The command ends successfully at its --exit-after deadline or when the
// watcher stops (both with the Stop event), and quietly when standard output
// is closed; an option, folder, library or output error ends it with that
// error. Ctrl+C ends the process at once (there is no handler).
#pragma once

#include "cli/command_line.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

Result<void, Error> run_watch_command(const WatchArgs& args);

}  // namespace qel
