// A batch of files to import, as `library import` collects them (at most 20
// at a time). Files named directly on the command line are prepared first
// and imported whatever the exclusion list says, lifting their recordings'
// exclusions; files found in folders or by patterns are prepared after them
// against the exclusion list minus the recordings the batch imports
// directly. All prepared files are committed together under one lock
// (import_commit.h), and the reports come out in entry order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/exclusion_list.h"
#include "library/import_commit.h"
#include "library/import_result.h"
#include "library/lap_entry.h"
#include "library/library_store.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

struct ImportEntry {
    std::filesystem::path path;
    bool explicit_file = false;  // the argument itself named an existing file
};

// The report of one file, texts in the process language.
struct ImportFileResult {
    std::string file;
    ImportStatus status = ImportStatus::Unchanged;
    std::string status_label;
    std::uint64_t record_count = 0;
    std::uint64_t lap_count = 0;
    std::uint64_t added = 0;
    std::uint64_t kept = 0;
    std::uint64_t removed = 0;
    std::optional<std::string> yaml_warning;
    std::vector<std::string> superseded;
    std::vector<std::string> kept_by;
    bool exclusion_lifted = false;
    std::optional<std::string> warning;
    std::vector<LapEntry> laps;
};
struct ImportFileError {
    std::string file;
    std::string error;  // the error with its causes, joined by ": "
};
using ImportFileReport = std::variant<ImportFileResult, ImportFileError>;

// The label of a status in a language: "imported", "updated", "unchanged",
// "skipped (excluded)", "skipped" (Polish forms likewise).
std::string import_status_label(ImportStatus status, Language lang);

ImportFileReport import_file_report(const ImportResult& result, Language lang);
ImportFileReport import_file_report(const std::filesystem::path& file, const LibraryError& error,
                                    Language lang);

// Called once per entry, in entry order; an error stops the batch.
using ImportReportSink = std::function<Result<void, Error>(ImportFileReport)>;

// What one batch made of its entries, before the reports (the watch command
// takes these directly).
struct BatchOutcome {
    std::vector<ImportSlot> slots;  // one per entry, in entry order
    // Why the exclusions of the explicit files could not be lifted (settings
    // unreadable in the check without the lock); also added to their results.
    std::optional<Bilingual> lift_unreadable;
};

// Prepares, lifts and commits a batch (no reports).
BatchOutcome run_import_batch(LibraryStore& store, std::vector<ImportEntry> entries);

// run_import_batch, then one report per entry to `sink`. Returns the sink's
// first error. An empty batch touches nothing.
Result<void, Error> import_batch(LibraryStore& store, std::vector<ImportEntry> entries,
                                 const ImportReportSink& sink,
                                 std::optional<Bilingual>* lift_unreadable = nullptr);

}  // namespace qel
