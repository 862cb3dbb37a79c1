// The reports of the compare command: the text report and the JSON document,
// each built whole from the same CompareReport.
//
// Layout, every line ended by a line feed:
//   Track: <label>, <length> m[, N turns according to the YAML]
//   Car: <screen name (path)>
//   Grid: every <step> m, <points> points
//   <blank>
//   Laps:
//   <laps table: alias, lap time, delta at the finish, lap reference>
//   <blank>
//   Sectors (time; difference to R in parentheses):
//   <sector table: one row per reference sector, a total row>
//   <blank>
//   Corners: <count> detected on R[ (YAML: N)]
//   <corner table of R, then per compared lap: blank, "Px vs R:", its table>
//     or the no-corners line and no tables at all
//   [<blank>, "Readout at <d> m:", <readout table>]   only with --at
// There is no blank line at the end.
//
// Labels follow the language; numbers, aliases, sector labels and lap
// references read the same in both. A value that is not finite, or does not
// exist, prints as an em dash.
#pragma once

#include <string>

#include "cli/compare_command.h"
#include "model/bilingual.h"
#include "model/json_writer.h"
#include "model/lap_ref.h"

namespace qel {

// The report in a given language.
std::string format_compare_text_in(Language lang, const CompareReport& report);

// {"source", "lap", "occurrence"}.
void write_lap_ref_json(JsonWriter& w, const LapRef& ref);
// The JSON document, with its final line feed.
std::string compare_report_json(const CompareReport& report);

// fixed(v, n) with a plus sign in front when v is finite and the text does
// not start with "-" (so a value that prints as zero gets "+").
std::string signed_fixed(double value, unsigned decimals);

}  // namespace qel
