// Reading the session-info text: the limit check, the YAML parser path and
// the choice of the fallback reader.
//
//   parse_session_yaml(text)
//     line breaks made line feeds
//     check_yaml_limits      -> a limit is broken: fallback reader + warning
//     parse_yaml_document    -> the parser fails:  fallback reader + warning
//                            -> else the parser's SessionYaml, no warning
//
// The limit check keeps texts away from the parser that could make it slow
// or deep: more than 16 MiB, indentation beyond 64 blanks, more than 8
// stacked block markers ("- ", "? ", ": ") at the start of a line, flow
// nesting of [ and { beyond 32 over the whole text, and anchors (which are
// what alias bombs are built from; the simulator writes none). It is one
// pass over the text and does not recognise quotes or comments.
//
// The parser path loads the text with libyaml (through yaml_value.h), which
// checks every document and keeps the first one; that one must be a mapping.
// It reads the keys listed in session_values.h. Missing keys and values of the wrong kind leave
// fields absent; with duplicate keys the first one counts.
//
// Nothing here fails: every problem ends in the fallback reader and a
// two-language warning saying why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/bilingual.h"
#include "model/result.h"
#include "telemetry/session_values.h"

namespace qel {

// The YAML value adapter (yaml_value.h), kept out of this header so that
// its users do not pull in the parser's headers.
class YamlValue;
class YamlItems;

inline constexpr std::uint64_t k_yaml_max_bytes = 16777216;
inline constexpr std::uint64_t k_yaml_max_indent = 64;
inline constexpr std::uint64_t k_yaml_max_markers = 8;
inline constexpr std::uint64_t k_yaml_max_flow_depth = 32;

struct ParsedSessionYaml {
    SessionYaml yaml;
    // Present exactly when the fallback reader produced `yaml`; says why.
    std::optional<Bilingual> warning;

    bool operator==(const ParsedSessionYaml&) const = default;
};

// None when the text keeps every limit; else the message of the first
// violation in text order.
std::optional<Bilingual> check_yaml_limits(std::string_view text);

// The whole pipeline; never fails.
ParsedSessionYaml parse_session_yaml(std::string_view text);

// The YAML parser path: the values of the first document, or why not.
Result<SessionYaml, Bilingual> parse_yaml_document(std::string_view text);

// One step over the items of a "Sessions" sequence: the next item with a
// "SessionNum" in the i32 range as a SessionEntry; items without one are
// passed over. None when the items are used up.
std::optional<SessionEntry> next_session_entry(YamlItems& items);

// Integer: unchanged; Real or String: `parse_integer_text` of its text.
std::optional<std::int64_t> yaml_integer(const YamlValue& value);
// Integer: decimal text; Boolean: "true"/"false"; Real or String: its text.
std::optional<std::string> yaml_scalar_text(const YamlValue& value);

// The two warning templates around a reason (`m` of the limit check, `r` of
// the parser path).
Bilingual yaml_skipped_warning(const Bilingual& limit_message);
Bilingual yaml_error_warning(const Bilingual& parser_reason);

}  // namespace qel
