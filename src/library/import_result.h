// The values that travel along one import: what became of a file
// (ImportResult), and the plan that preparation hands to the commit
// (PreparedImport with its PreparedLapFile list).
//
// Importing a recording has two halves. Preparation reads the recording
// without the library lock and writes every lap as a temporary .lap file
// beside its final place; the commit, under the lock, renames the accepted
// ones into place and writes index.json once per batch. A PreparedImport
// owns its temporary files: dropping it (or a PreparedLapFiles list) before
// the commit took them deletes them, so no way out of an import leaves one
// behind. A crash leaves them to the temporary-file sweep (600 s).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/index_file.h"
#include "library/lap_entry.h"
#include "model/bilingual.h"
#include "model/lap_record.h"

namespace qel {

enum class ImportStatus : std::uint8_t { Added, Updated, Unchanged, Excluded, Skipped };

// "added", "updated", "unchanged", "excluded", "skipped".
const char* import_status_json_name(ImportStatus status);

struct ImportResult {
    std::filesystem::path file;  // the absolute import path
    ImportStatus status = ImportStatus::Unchanged;
    std::uint64_t record_count = 0;
    std::vector<LapEntry> laps;  // the laps of this source in the library
    std::uint64_t added = 0;
    std::uint64_t kept = 0;
    std::uint64_t removed = 0;
    std::optional<std::string> yaml_warning;
    std::vector<std::filesystem::path> superseded;
    std::vector<std::filesystem::path> kept_by;
    std::optional<Bilingual> warning;
    bool exclusion_lifted = false;
};

// The warning becomes the result's, or is joined to it with "; ".
void append_import_warning(ImportResult& result, const Bilingual& warning);
// The identifiers of the result's laps, in order.
std::vector<std::string> import_result_lap_ids(const ImportResult& result);

// One lap written by preparation: its index entry and its temporary file.
struct PreparedLapFile {
    LapEntry entry;  // first_sample and last_sample count from the recording's start
    std::filesystem::path temp_path;
};

// Deletes every temporary file of the list (errors ignored) and empties it.
void drop_prepared_lap_files(std::vector<PreparedLapFile>& laps);

// A list of prepared laps that deletes the temporary files still in it when
// it is destroyed.
class PreparedLapFiles {
public:
    PreparedLapFiles() = default;
    PreparedLapFiles(PreparedLapFiles&& other) noexcept : laps_(std::move(other.laps_)) {
        other.laps_.clear();
    }
    PreparedLapFiles& operator=(PreparedLapFiles&& other) noexcept;
    PreparedLapFiles(const PreparedLapFiles&) = delete;
    PreparedLapFiles& operator=(const PreparedLapFiles&) = delete;
    ~PreparedLapFiles() { drop_prepared_lap_files(laps_); }

    void push_back(PreparedLapFile lap) { laps_.push_back(std::move(lap)); }
    const std::vector<PreparedLapFile>& list() const { return laps_; }
    std::size_t size() const { return laps_.size(); }
    // Hands the list over; the caller now answers for its temporary files.
    std::vector<PreparedLapFile> take() {
        std::vector<PreparedLapFile> out;
        out.swap(laps_);
        return out;
    }

private:
    std::vector<PreparedLapFile> laps_;
};

// The plan for one recording, with its laps already written.
struct PreparedImport {
    SourceRecord record;  // as it will be stored; record_count = samples read
    std::filesystem::path path;
    std::string source_key;
    std::string recording;  // recording id
    PreparedLapFiles laps;  // in detection order
    std::uint64_t size = 0;
    std::uint64_t mtime_unix_ns = 0;
    bool explicit_file = false;  // named directly on the command line
};

// What preparation hands on: a final result (unchanged, skipped, or excluded
// from the index's cache without reading), an excluded recording read just
// now (for the cache), or a plan for the commit.
using ImportOutcome = std::variant<ImportResult, ExcludedFile, PreparedImport>;

}  // namespace qel
