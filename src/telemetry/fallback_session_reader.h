// The fallback session reader: reads the session-info text line by line when
// the YAML parser path refuses it (a limit was broken or the parser failed).
//
// It is no YAML parser. It knows the fixed layout in which the simulator
// writes the session info and reads the same keys into the same `SessionYaml`
// as the parser path:
//
//   WeekendInfo:              top-level section key at column 0
//    TrackName: lagunaseca    fields of a section at one space
//   SessionInfo:
//    Sessions:
//    - SessionNum: 0          list items as "- " at one space
//      SessionType: Practice  fields of an item at three spaces
//
// Only spaces count as indentation (a line starting with a tab is a top-level
// line); an item needs "- " followed by text; the first colon splits key and
// value; one pair of quotes around a value is stripped, nothing is unescaped;
// an empty value and "~" are absent; a later line with the same key replaces
// the earlier one (an empty value clears it); every line at indentation 0
// that is not an item starts a new section, also a comment holding a colon.
// In the "Sectors" list the depth of a line does not matter. Values are never
// typed: they are texts read by the scalar readers of session_values.h.
//
// One pass over the text, no copy of it: lines are views into the text and
// only the values taken are copied. It handles texts of any size and never
// fails; whatever it cannot read stays absent.
#pragma once

#include <string_view>

#include "telemetry/session_values.h"

namespace qel {

// Reads a session-info text (line feeds or carriage returns end lines).
SessionYaml read_yaml_fallback(std::string_view text);

}  // namespace qel
