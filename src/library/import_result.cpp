/*
 * Helpers for the values one import carries: the JSON name of each status, joining warnings,
 * listing lap identifiers, and deleting temporary lap files. PreparedLapFiles' move assignment and
 * destructor call drop_prepared_lap_files, so any temporary files still in a list are deleted when
 * it is replaced or destroyed.
 */
#include "library/import_result.h"

#include "library/library_folder.h"

namespace qel {

const char* import_status_json_name(ImportStatus status) {
    switch (status) {
        case ImportStatus::Added: return "added";
        case ImportStatus::Updated: return "updated";
        case ImportStatus::Unchanged: return "unchanged";
        case ImportStatus::Excluded: return "excluded";
        case ImportStatus::Skipped: return "skipped";
    }
    // Reached only for a value outside the enumerators; such a value is written as "unchanged".
    return "unchanged";
}

void append_import_warning(ImportResult& result, const Bilingual& warning) {
    if (!result.warning) {
        result.warning = warning;
        return;
    }
    // Each language half is joined separately, so the English and Polish texts stay apart.
    result.warning = join_bilingual({*result.warning, warning}, "; ");
}

std::vector<std::string> import_result_lap_ids(const ImportResult& result) {
    std::vector<std::string> ids;
    ids.reserve(result.laps.size());
    for (const LapEntry& lap : result.laps) ids.push_back(lap.id);
    return ids;
}

void drop_prepared_lap_files(std::vector<PreparedLapFile>& laps) {
    // A file that cannot be removed is left behind without any report.
    for (const PreparedLapFile& lap : laps) (void)remove_file_if_exists(lap.temp_path);
    laps.clear();
}

PreparedLapFiles& PreparedLapFiles::operator=(PreparedLapFiles&& other) noexcept {
    // The self-check matters: without it, dropping laps_ would delete the very files being
    // assigned.
    if (this != &other) {
        // The target's own temporary files are deleted before it takes the other list.
        drop_prepared_lap_files(laps_);
        laps_ = std::move(other.laps_);
        // A moved-from vector is only valid, not guaranteed empty; clearing it keeps the other's
        // destructor from deleting the files just taken.
        other.laps_.clear();
    }
    return *this;
}

}  // namespace qel
