// `qel library import [--json] [--library FOLDER] <PATH>...`: expands the
// arguments into recording files (import_args.h), imports them in batches of
// at most 20 (import_batch.h) and reports each file the moment its batch
// hands it back: in text mode its lines on standard output in one write
// (warnings on standard error before them), in JSON mode one document at the
// end. Then the library summary; when any path failed, the command ends with
// "failed to import N of M paths".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/library_command.h"
#include "library/import_batch.h"
#include "model/error.h"
#include "model/result.h"

namespace qel {

// The state of one run, lent to every batch.
struct ImportReport {
    std::string text;  // standard-output lines of the file being reported
    std::vector<ImportFileReport> files;
    std::optional<std::string> last_skip_warning;
    std::uint64_t failures = 0;
    bool json = false;
};

// Takes one file's report: prints it (text mode) and keeps it.
Result<void, Error> report_import_file(ImportReport& report, ImportFileReport entry);

Result<void, Error> run_library_import(const std::filesystem::path& folder,
                                       const library_command::Import& options);

}  // namespace qel
