/*
 * Finds the first NaN or infinite number among a session header's values and turns it into a
 * two-language error. The fixed fields are checked in table order first, then the sector starts in
 * list order, so the reported field is the earliest bad one in that sequence. check_session_finite
 * only formats what find_nonfinite_session_field returns.
 */
#include "library/session_check.h"

#include <cmath>
#include <string>

#include "model/number_text.h"

namespace qel {

std::optional<NonFiniteField> find_nonfinite_session_field(const SessionInfo& session) {
    struct Named {
        double value;
        const char* en;
        const char* pl;
    };
    // Each label gives the JSON key followed by a description, so both languages name the same
    // key. A row's position here sets its priority when several values are bad.
    const Named fields[] = {
        {session.session_start_time_s, "sessionStartTime (session start time)",
         "sessionStartTime (czas początku sesji)"},
        {session.session_end_time_s, "sessionEndTime (session end time)",
         "sessionEndTime (czas końca sesji)"},
        {session.track.length_m, "TrackLength (track length)", "TrackLength (długość toru)"},
        {session.track.latitude_deg, "TrackLatitude (track latitude)",
         "TrackLatitude (szerokość geograficzna toru)"},
        {session.track.longitude_deg, "TrackLongitude (track longitude)",
         "TrackLongitude (długość geograficzna toru)"},
        {session.car.redline_rpm, "DriverCarRedLine (redline rpm)",
         "DriverCarRedLine (obroty odcięcia)"},
    };
    for (const Named& f : fields) {
        if (!std::isfinite(f.value)) return NonFiniteField{{f.en, f.pl}, f.value};
    }
    const auto& sectors = session.track.sector_starts_pct;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        if (!std::isfinite(sectors[i])) {
            // The label numbers sectors from 1, so a bad value at index 0 reads as sector 1.
            const std::string n = std::to_string(i + 1);
            return NonFiniteField{{"SectorStartPct (start of sector " + n + ")",
                                   "SectorStartPct (początek sektora " + n + ")"},
                                  sectors[i]};
        }
    }
    return std::nullopt;
}

Result<void, Bilingual> check_session_finite(const SessionInfo& session) {
    const auto bad = find_nonfinite_session_field(session);
    if (!bad) return Ok{};
    // The bad value is spelt by shortest_text, which the header gives as NaN, inf or -inf.
    const std::string v = shortest_text(bad->value);
    return Err{Bilingual{
        "the field " + bad->label.en + " has the value " + v + ", which is not a finite number",
        "pole " + bad->label.pl + " ma wartość " + v + ", która nie jest skończoną liczbą"}};
}

}  // namespace qel
