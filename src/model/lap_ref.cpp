/*
 * Parses, prints and resolves lap references. parse_lap_ref splits an argument into a LapRef using
 * the local digit parsers, and resolve_lap_ref matches it against a recording's LapRecord list. It
 * labels the laps with lap_labels and turns the matching indices into LapCandidate lists for its
 * errors. LapRefError and LapRefParseError hold only data, and each message is built on request by
 * error_text or texts, in English or Polish. The debug forms use a struct-like layout and are
 * built from the same helpers.
 */
#include "model/lap_ref.h"

#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "model/text.h"

namespace qel {

namespace {

// A decimal number: an optional sign (the minus only when allowed), then one
// or more ASCII digits and nothing else; the magnitude at most `limit`.
// Returns false on any other text.
bool parse_decimal(std::string_view text, bool allow_minus, std::uint64_t limit_positive,
                   std::uint64_t limit_negative, bool& negative, std::uint64_t& magnitude) {
    // The sign is read first so the limit can depend on it: a negative i32 may reach 2147483648,
    // while a positive one stops at 2147483647. A "+" is accepted even when the minus is not.
    std::size_t i = 0;
    negative = false;
    if (i < text.size() && (text[i] == '+' || (allow_minus && text[i] == '-'))) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text and a lone sign such as "-" fail here.
    if (i == text.size()) return false;
    const std::uint64_t limit = negative ? limit_negative : limit_positive;
    magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        // Every limit passed in is at most 4294967295, so before the multiply magnitude * 10 + 9
        // easily fits in u64. Leading zeros are accepted, so "007" gives 7.
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit) return false;  // also keeps the product from overflowing
    }
    return true;
}

std::optional<std::int32_t> parse_lap_number(std::string_view text) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!parse_decimal(trim_white_space(text), true, 2147483647u, 2147483648u, negative, magnitude))
        return std::nullopt;
    // The magnitude is widened to i64 before negating, so 2147483648 with a minus becomes
    // -2147483648 and survives the i32 cast; "-0" yields 0.
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint32_t> parse_occurrence(std::string_view text) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!parse_decimal(trim_white_space(text), false, 4294967295u, 0, negative, magnitude))
        return std::nullopt;
    // Occurrences count from 1, so "0" is refused like malformed text.
    if (magnitude == 0) return std::nullopt;
    return static_cast<std::uint32_t>(magnitude);
}

std::string candidates_debug(const std::vector<LapCandidate>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += list[i].debug();
    }
    return out + "]";
}

std::string error_text(const LapRefError& error, Language lang) {
    const bool pl = lang == Language::Pl;
    // An empty list here means the recording has no laps, because resolve_lap_ref passes the full
    // list whenever no lap has the number.
    if (const auto* nf = std::get_if<LapRefError::NotFound>(&error.value)) {
        const std::string& source = nf->lap_ref.source;
        const std::string lap = lap_ref_lap_text(nf->lap_ref);
        if (nf->available.empty()) {
            if (pl)
                return "w " + source + " nie ma okrążenia " + lap +
                       " (plik nie ma żadnych okrążeń)";
            return source + " has no lap " + lap + " (the file has no laps at all)";
        }
        const std::string list = format_candidates(nf->available, lang);
        if (pl) return "w " + source + " nie ma okrążenia " + lap + "; dostępne: " + list;
        return source + " has no lap " + lap + "; available: " + list;
    }
    // Any error that is not NotFound is Ambiguous. resolve_lap_ref builds that only without an
    // occurrence, so the bare number is printed.
    const auto& amb = std::get<LapRefError::Ambiguous>(error.value);
    const std::string lap = std::to_string(amb.lap_ref.lap);
    const std::string& source = amb.lap_ref.source;
    const std::string count = std::to_string(amb.candidates.size());
    const std::string list = format_candidates(amb.candidates, lang);
    if (pl)
        return "okrążenie " + lap + " w " + source + " występuje " + count +
               " razy, podaj wystąpienie: " + list;
    return "lap " + lap + " in " + source + " occurs " + count +
           " times, give the occurrence: " + list;
}

}  // namespace

std::string lap_ref_lap_text(const LapRef& ref) {
    std::string out = std::to_string(ref.lap);
    if (ref.occurrence) {
        out += '#';
        out += std::to_string(*ref.occurrence);
    }
    return out;
}

std::string lap_ref_display(const LapRef& ref) { return ref.source + ":" + lap_ref_lap_text(ref); }

std::string lap_ref_debug(const LapRef& ref) {
    return "LapRef { source: " + debug_quoted(ref.source) + ", lap: " + std::to_string(ref.lap) +
           ", occurrence: " +
           (ref.occurrence ? "Some(" + std::to_string(*ref.occurrence) + ")"
                           : std::string("None")) +
           " }";
}

nlohmann::ordered_json lap_ref_json(const LapRef& ref) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["source"] = ref.source;
    out["lap"] = ref.lap;
    out["occurrence"] = ref.occurrence ? nlohmann::ordered_json(*ref.occurrence) : nullptr;
    return out;
}

// English comes first and Polish second. The input is quoted with straight quotes in English and
// with „…” in Polish.
Bilingual LapRefParseError::texts() const {
    return {"invalid lap reference \"" + input +
                "\": expected <file>:<number> or <file>:<number>#<occurrence>",
            "nieprawidłowy zapis okrążenia „" + input +
                "”: oczekiwano <plik>:<numer> albo <plik>:<numer>#<wystąpienie>"};
}

std::string LapRefParseError::text_in(Language lang) const { return texts().in(lang); }

std::string LapRefParseError::display() const { return texts().shared(); }

std::string LapRefParseError::debug() const {
    return "LapRefParseError { input: " + debug_quoted(input) + " }";
}

Result<LapRef, LapRefParseError> parse_lap_ref(std::string_view input) {
    const auto fail = [&] { return Err{LapRefParseError{std::string(input)}}; };
    // The split is at the last colon, so "C:\runs\a.ibt:5#2" gives source "C:\runs\a.ibt", lap 5,
    // occurrence 2. A colon at position 0 would leave an empty source and is refused.
    const std::size_t colon = input.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return fail();
    const std::string_view rest = input.substr(colon + 1);
    // With no "#", substr(0, npos) passes the whole rest as the lap text; "a.ibt:5#" fails because
    // its occurrence text is empty.
    const std::size_t hash = rest.find('#');

    const std::optional<std::int32_t> lap = parse_lap_number(rest.substr(0, hash));
    if (!lap) return fail();
    LapRef ref{std::string(input.substr(0, colon)), *lap, std::nullopt};
    if (hash != std::string_view::npos) {
        // A second "#" lands in the occurrence text and fails there.
        ref.occurrence = parse_occurrence(rest.substr(hash + 1));
        if (!ref.occurrence) return fail();
    }
    return ref;
}

std::string LapCandidate::debug() const {
    return "LapCandidate { label: " + debug_quoted(label) + ", kind: " + lap_kind_name(kind) + " }";
}

std::string_view lap_kind_word_in(LapKind kind, Language lang) {
    const bool pl = lang == Language::Pl;
    // Incomplete breaks out to the shared return, so any value outside the three enumerators also
    // reads as incomplete.
    switch (kind) {
        case LapKind::Full: return pl ? "pełne" : "full";
        case LapKind::OutLap: return pl ? "wyjazdowe" : "out lap";
        case LapKind::Incomplete: break;
    }
    return pl ? "niedokończone" : "incomplete";
}

std::string format_candidates(const std::vector<LapCandidate>& candidates, Language lang) {
    std::string out;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i) out += ", ";
        out += candidates[i].label;
        out += " (";
        out += lap_kind_word_in(candidates[i].kind, lang);
        out += ")";
    }
    return out;
}

Bilingual LapRefError::texts() const {
    return {error_text(*this, Language::En), error_text(*this, Language::Pl)};
}

std::string LapRefError::text_in(Language lang) const { return error_text(*this, lang); }

// The language is fetched on each call rather than stored in the error.
std::string LapRefError::display() const { return error_text(*this, shared_language_value()); }

std::string LapRefError::debug() const {
    if (const auto* nf = std::get_if<NotFound>(&value))
        return "NotFound { lap_ref: " + lap_ref_debug(nf->lap_ref) +
               ", available: " + candidates_debug(nf->available) + " }";
    const auto& amb = std::get<Ambiguous>(value);
    return "Ambiguous { lap_ref: " + lap_ref_debug(amb.lap_ref) +
           ", candidates: " + candidates_debug(amb.candidates) + " }";
}

std::vector<std::string> lap_labels(const std::vector<LapRecord>& laps) {
    // Counts per number decide the labels: a number seen more than once gets its stored occurrence
    // on every one of its laps, the first included (5#1, 5#2), while a unique number keeps the
    // bare label.
    std::map<std::int32_t, std::size_t> counts;
    for (const LapRecord& lap : laps) ++counts[lap.number];
    std::vector<std::string> labels;
    labels.reserve(laps.size());
    for (const LapRecord& lap : laps) {
        std::string label = std::to_string(lap.number);
        if (counts[lap.number] > 1) {
            label += '#';
            label += std::to_string(lap.occurrence);
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

std::vector<LapCandidate> candidates_at(const std::vector<LapRecord>& laps,
                                        const std::vector<std::string>& labels,
                                        const std::vector<std::size_t>& indices) {
    std::vector<LapCandidate> out;
    out.reserve(indices.size());
    // Each index must be valid in both vectors, and labels must be lap_labels(laps), index for
    // index.
    for (std::size_t i : indices) out.push_back({labels[i], laps[i].kind});
    return out;
}

std::vector<LapCandidate> all_candidates(const std::vector<LapRecord>& laps,
                                         const std::vector<std::string>& labels) {
    std::vector<LapCandidate> out;
    out.reserve(laps.size());
    for (std::size_t i = 0; i < laps.size(); ++i) out.push_back({labels[i], laps[i].kind});
    return out;
}

Result<const LapRecord*, LapRefError> resolve_lap_ref(const LapRef& ref,
                                                      const std::vector<LapRecord>& laps) {
    // Labels are computed over the whole list, so each candidate is named exactly as the tables
    // name it, even when only a few are offered.
    const std::vector<std::string> labels = lap_labels(laps);
    std::vector<std::size_t> matching;
    for (std::size_t i = 0; i < laps.size(); ++i)
        if (laps[i].number == ref.lap) matching.push_back(i);

    // With an occurrence, the number and occurrence must both match. The returned pointer stays
    // valid only while laps is not reallocated or destroyed.
    if (ref.occurrence) {
        for (std::size_t i : matching)
            if (laps[i].occurrence == *ref.occurrence) return &laps[i];
        // For a request of 5#3 the user is offered 5#1 and 5#2 when laps numbered 5 exist,
        // otherwise every lap of the recording.
        return Err{LapRefError{
            LapRefError::NotFound{ref, matching.empty() ? all_candidates(laps, labels)
                                                        : candidates_at(laps, labels, matching)}}};
    }
    // Without an occurrence, a single match is returned whatever its stored occurrence, and two or
    // more matches are reported as Ambiguous.
    if (matching.size() == 1) return &laps[matching.front()];
    if (matching.size() > 1)
        return Err{LapRefError{LapRefError::Ambiguous{ref, candidates_at(laps, labels, matching)}}};
    return Err{LapRefError{LapRefError::NotFound{ref, all_candidates(laps, labels)}}};
}

}  // namespace qel
