// The finite check of a session header. A plain f64 of a session is written
// to JSON as null when it is not finite, and null does not read back as a
// number; so the .lap writer, the index writer and the import refuse such a
// session before anything is written.
#pragma once

#include <optional>

#include "model/bilingual.h"
#include "model/result.h"
#include "telemetry/session_info.h"

namespace qel {

// A session value that is NaN or infinite, with its two-language label.
struct NonFiniteField {
    Bilingual label;
    double value = 0;
};

// The first non-finite value in the order: session start and end time, track
// length, latitude and longitude, redline, then each sector start (its label
// numbering the sector from 1).
std::optional<NonFiniteField> find_nonfinite_session_field(const SessionInfo& session);

// Success, or "the field {label} has the value {NaN|inf|-inf}, which is not a
// finite number" in both languages.
Result<void, Bilingual> check_session_finite(const SessionInfo& session);

}  // namespace qel
