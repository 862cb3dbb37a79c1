/*
 * Classifies free-text session types into seven fixed kinds and builds display labels from them.
 * normalize_words reduces text to lower-case words joined by single spaces; session_type_group
 * compares that against each row's match words in table order; session_entry_label uses the row,
 * or the raw type, plus the row's plain names to decide whether the entry's name is worth showing
 * in parentheses.
 */
#include "library/session_kind.h"

#include <algorithm>

#include "model/text.h"

namespace qel {

namespace {

constexpr std::string_view k_offline_testing_match[] = {"offline testing"};
// Offline testing matches only its own words, but treats testing and test as plain names too, so a
// session typed "Offline Testing" and named "Test" shows just the kind.
constexpr std::string_view k_offline_testing_plain[] = {"offline testing", "testing", "test"};
constexpr std::string_view k_testing_words[] = {"testing", "test"};
constexpr std::string_view k_practice_words[] = {"practice", "open practice", "lone practice"};
constexpr std::string_view k_qualifying_words[] = {"qualify", "open qualify", "lone qualify",
                                                   "qualifying"};
constexpr std::string_view k_race_match[] = {"race", "heat race"};
// A heat race is a race, but its name still shows beside the kind.
constexpr std::string_view k_race_plain[] = {"race"};
constexpr std::string_view k_warmup_words[] = {"warmup", "warm up", "warm-up"};
constexpr std::string_view k_time_trial_words[] = {"time trial"};

}  // namespace

const std::array<SessionTypeGroup, 7> session_type_groups{{
    {"offline testing", "testy offline", k_offline_testing_match, k_offline_testing_plain},
    {"testing", "testy", k_testing_words, k_testing_words},
    {"practice", "trening", k_practice_words, k_practice_words},
    {"qualifying", "kwalifikacje", k_qualifying_words, k_qualifying_words},
    {"race", "wyścig", k_race_match, k_race_plain},
    {"warm-up", "rozgrzewka", k_warmup_words, k_warmup_words},
    {"time trial", "próba czasowa", k_time_trial_words, k_time_trial_words},
}};

std::string normalize_words(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const Utf8Step step = next_code_point(text, i);
        i += step.length;
        // Invalid UTF-8 is never white space and is copied byte for byte. A run of white space
        // only sets pending_space once a word has been written, so leading and trailing space
        // vanish: "  Open\tPractice " becomes "open practice".
        if (step.valid && is_white_space(step.code_point)) {
            pending_space = !joined.empty();
            continue;
        }
        if (pending_space) joined += ' ';
        pending_space = false;
        joined.append(text.substr(start, step.length));
    }
    return unicode_lower(joined);
}

const SessionTypeGroup* session_type_group(std::string_view text) {
    std::string words = normalize_words(text);
    for (const auto& group : session_type_groups)
        if (std::find(group.match_words.begin(), group.match_words.end(), words) !=
            group.match_words.end())
            return &group;
    return nullptr;
}

std::string name_with_detail(std::string_view first, std::string_view second) {
    if (!first.empty() && !second.empty())
        return std::string(first) + " (" + std::string(second) + ")";
    return std::string(first.empty() ? second : first);
}

std::string session_entry_label(const SessionEntry& entry, Language lang) {
    std::string_view name = trim_white_space(entry.name);
    std::string_view type = trim_white_space(entry.session_type);
    const SessionTypeGroup* group = session_type_group(type);
    if (name.empty()) {
        if (group) return std::string(group->name_in(lang));
        if (!type.empty()) return std::string(type);
        return std::string(lang == Language::Pl ? "sesja " : "session ") +
               std::to_string(entry.num);
    }
    // With a name but no type, the trimmed name is the label as given, not normalised.
    if (!group && type.empty()) return std::string(name);
    std::string type_text = group ? std::string(group->name_in(lang)) : std::string(type);
    std::string name_words = normalize_words(name);
    // Example: type "Race", name "Heat Race": the row is race, "heat race" is neither the
    // normalised type nor in race's plain names, so the label is "race (Heat Race)"; a name of
    // "Race" gives just "race".
    bool plain = name_words == normalize_words(type) ||
                 (group && std::find(group->plain_names.begin(), group->plain_names.end(),
                                     name_words) != group->plain_names.end());
    if (plain) return type_text;
    return type_text + " (" + std::string(name) + ")";
}

}  // namespace qel
