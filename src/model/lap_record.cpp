/*
 * Maps each LapKind to its fixed English name, used by the debug and JSON forms.
 */
#include "model/lap_record.h"

namespace qel {

const char* lap_kind_name(LapKind kind) {
    switch (kind) {
        case LapKind::Full: return "Full";
        case LapKind::OutLap: return "OutLap";
        case LapKind::Incomplete: return "Incomplete";
    }
    return "Incomplete";
}

}  // namespace qel
