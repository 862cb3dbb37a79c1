// Printing the events of `qel watch` (watch/watch_events.h): as one compact
// JSON object per line (--json), or as text lines in the process language.
//
// Text form: each event gives an optional standard-output text and a list of
// standard-error lines (warnings, errors, import errors). The standard-error
// lines are written first, each on its own, and their failures ignored; then
// the standard-output text with a line feed, in one write. So the warning of
// an imported file comes before the file's own line.
//
// The result tells the command whether to go on: true when standard output
// took the text (or the event writes none), false when its reader has gone,
// and an error for any other failure of standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"
#include "watch/watch_events.h"

namespace qel {

struct WatchEventText {
    std::optional<std::string> out;  // without its line feed
    std::vector<std::string> err;    // lines without line feeds
};

// The text form of an event in a language.
WatchEventText watch_event_text_in(Language lang, const WatchOutputEvent& event);

// No warning: nothing; a warning: one line, the warning prefix and the text.
std::vector<std::string> warning_lines_in(Language lang, const std::optional<std::string>& warning);

// Writes one event in the process language.
Result<bool, Error> print_watch_event(bool json, const WatchOutputEvent& event);

}  // namespace qel
