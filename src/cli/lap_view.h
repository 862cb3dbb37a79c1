// LapView: a library lap as it is shown to the user (the import report and
// `library show`): the index entry unchanged, plus the lap kind as a word of
// the process language, the official lap time when it is trusted, and the
// lap time to show with its text.
//
// The simulator's official time is trusted only when it agrees with the
// interpolated time to within 0.05 s (strictly, on the computed doubles);
// otherwise the interpolated time is shown. A lap without an interpolated
// time shows no time at all. The kind word is the one lap references use
// (model/lap_ref.h).
#pragma once

#include <optional>
#include <string>

#include "library/lap_entry.h"
#include "model/bilingual.h"

namespace qel {

// Largest difference (exclusive) between the official and the interpolated
// lap time for the official one to be used.
constexpr double k_official_time_tolerance_s = 0.05;

struct LapView {
    LapEntry entry;
    std::string kind_label;
    std::optional<double> official_time_s;
    std::optional<double> display_time_s;
    std::optional<std::string> display_time;
};

// The official time when it is used as the lap time: both times present and
// |official - interpolated| < 0.05.
std::optional<double> trusted_official_time(std::optional<double> interpolated_s,
                                            std::optional<double> official_s);

LapView make_lap_view_in(Language lang, LapEntry entry);
// In the process language.
LapView make_lap_view(LapEntry entry);

}  // namespace qel
