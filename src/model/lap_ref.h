// Lap references: `<file>:<number>` or `<file>:<number>#<occurrence>`, the
// way the command line names one lap of one recording.
//
// Parsing splits at the LAST colon (so a drive letter stays in the file
// text) and then at the first "#"; the file text is kept exactly as typed,
// the number and occurrence are trimmed of Unicode white space. Lap numbers
// are any i32 (0 and negatives included); occurrences are u32 from 1.
//
// Resolving looks the reference up in the laps that detection found in the
// recording. When it fails, the error lists the laps the user could have
// meant, each by its label and kind. Labels are the lap number alone when
// the number occurs once in the list, else number "#" occurrence (5#2); the
// same labels name laps in every table and in the library.
//
// Errors carry no language: their texts are built in both languages on
// demand (`texts`), `display` picks the half of `shared_language`, and the
// `_in` / `text_in` forms take the language explicitly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/bilingual.h"
#include "model/lap_record.h"
#include "model/result.h"

namespace qel {

struct LapRef {
    std::string source;                       // text before the last colon, as typed
    std::int32_t lap = 0;                     // lap number
    std::optional<std::uint32_t> occurrence;  // which lap of that number, from 1

    bool operator==(const LapRef&) const = default;
};

// "{source}:{lap}" or "{source}:{lap}#{occurrence}".
std::string lap_ref_display(const LapRef& ref);
// The part after the colon: "5" or "5#3".
std::string lap_ref_lap_text(const LapRef& ref);
// LapRef { source: "a.ibt", lap: 4, occurrence: Some(2) }
std::string lap_ref_debug(const LapRef& ref);
// {"source": ..., "lap": ..., "occurrence": ... or null}, keys in that order.
nlohmann::ordered_json lap_ref_json(const LapRef& ref);

struct LapRefParseError {
    std::string input;  // the whole argument, unchanged

    Bilingual texts() const;
    std::string text_in(Language lang) const;
    std::string display() const;
    std::string debug() const;
    bool operator==(const LapRefParseError&) const = default;
};

Result<LapRef, LapRefParseError> parse_lap_ref(std::string_view input);

struct LapCandidate {
    std::string label;
    LapKind kind = LapKind::Incomplete;

    std::string debug() const;
    bool operator==(const LapCandidate&) const = default;
};

// The word of a kind in candidate lists: "full", "out lap", "incomplete".
std::string_view lap_kind_word_in(LapKind kind, Language lang);

// "{label} ({kind word})" items joined with ", "; empty for an empty list.
std::string format_candidates(const std::vector<LapCandidate>& candidates, Language lang);

class LapRefError {
public:
    // No lap has the number, or none of them has the occurrence.
    struct NotFound {
        LapRef lap_ref;
        std::vector<LapCandidate> available;
        bool operator==(const NotFound&) const = default;
    };
    // Several laps have the number and no occurrence was given.
    struct Ambiguous {
        LapRef lap_ref;
        std::vector<LapCandidate> candidates;
        bool operator==(const Ambiguous&) const = default;
    };
    using Variant = std::variant<NotFound, Ambiguous>;

    LapRefError(NotFound v) : value(std::move(v)) {}
    LapRefError(Ambiguous v) : value(std::move(v)) {}

    Bilingual texts() const;
    std::string text_in(Language lang) const;
    std::string display() const;
    std::string debug() const;
    bool operator==(const LapRefError&) const = default;

    Variant value;
};

// One label per lap, in list order.
std::vector<std::string> lap_labels(const std::vector<LapRecord>& laps);
// The candidates of the laps at `indices`, in that order.
std::vector<LapCandidate> candidates_at(const std::vector<LapRecord>& laps,
                                        const std::vector<std::string>& labels,
                                        const std::vector<std::size_t>& indices);
// The candidates of every lap, in list order.
std::vector<LapCandidate> all_candidates(const std::vector<LapRecord>& laps,
                                         const std::vector<std::string>& labels);

// The lap of `laps` (the detected laps of the recording loaded under
// ref.source) that the reference names; points into `laps`.
Result<const LapRecord*, LapRefError> resolve_lap_ref(const LapRef& ref,
                                                      const std::vector<LapRecord>& laps);

}  // namespace qel
