/*
 * Turns a library lap entry into what is shown for it. trusted_official_time decides whether the
 * simulator's time is used, make_lap_view_in fills the word and time fields, and make_lap_view
 * uses the process language.
 */
#include "cli/lap_view.h"

#include <cmath>
#include <utility>

#include "cli/language.h"
#include "model/lap_ref.h"
#include "model/time_text.h"

namespace qel {

std::optional<double> trusted_official_time(std::optional<double> interpolated_s,
                                            std::optional<double> official_s) {
    // For example, interpolated 92.31 and official 92.34 differ by 0.03, so 92.34 is used;
    // official 92.40 differs by 0.09, giving nullopt.
    if (!interpolated_s || !official_s) return std::nullopt;
    double diff = *official_s - *interpolated_s;
    // A NaN difference fails the comparison and leaves the official time unused.
    if (std::fabs(diff) < k_official_time_tolerance_s) return official_s;
    return std::nullopt;
}

LapView make_lap_view_in(Language lang, LapEntry entry) {
    LapView view;
    const LapRecord& rec = entry.record;
    view.official_time_s = trusted_official_time(rec.interpolated_time_s, rec.last_lap_time_s);
    if (rec.interpolated_time_s) {
        view.display_time_s = view.official_time_s ? view.official_time_s : rec.interpolated_time_s;
    }
    view.kind_label = std::string(lap_kind_word_in(rec.kind, lang));
    if (view.display_time_s) view.display_time = format_lap_time(*view.display_time_s);
    // The entry is moved in last because rec refers into it.
    view.entry = std::move(entry);
    return view;
}

LapView make_lap_view(LapEntry entry) {
    return make_lap_view_in(current_language(), std::move(entry));
}

}  // namespace qel
