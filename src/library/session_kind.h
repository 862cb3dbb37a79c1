// Session kinds and display names.
//
// Recordings name their sessions in free text ("Open Practice", "Heat Race",
// "Lone Qualify"). `session_type_group` maps such a text, compared as
// lower-case words, onto one of seven kinds, each with an English and a
// Polish name; `session_entry_label` labels one entry of a recording's
// session list from its name and type; `name_with_detail` joins a name with
// its detail ("Mazda MX-5 (mx5 mx52016)").
//
// Every function reads its arguments only; the table is constant.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "model/bilingual.h"
#include "telemetry/session_info.h"

namespace qel {

struct SessionTypeGroup {
    std::string_view en;
    std::string_view pl;
    // Normalised session types and names that mean this kind.
    std::span<const std::string_view> match_words;
    // Normalised session names that add nothing to the kind's name.
    std::span<const std::string_view> plain_names;

    std::string_view name_in(Language lang) const { return lang == Language::Pl ? pl : en; }
};

// offline testing, testing, practice, qualifying, race, warm-up, time trial.
// Every match word belongs to one row only.
extern const std::array<SessionTypeGroup, 7> session_type_groups;

// The words of `text` (split at runs of Unicode white space, none empty)
// joined by single spaces, in lower case by the full Unicode mapping.
std::string normalize_words(std::string_view text);

// The row whose match words hold normalize_words(text); null when none does.
const SessionTypeGroup* session_type_group(std::string_view text);

// "first (second)" when both are non-empty, else the non-empty one, else "".
std::string name_with_detail(std::string_view first, std::string_view second);

// The label of one session entry: the kind's name, the type, or "session N"
// when nothing else is known, with the entry's name in parentheses when it
// adds something to the kind or type.
std::string session_entry_label(const SessionEntry& entry, Language lang);

}  // namespace qel
