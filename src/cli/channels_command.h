// The channels and dump commands: the raw channels of one recording,
// without the session summary, the sample table or lap analysis.
//
// `channels` lists every variable header of the file (duplicated names
// included, in file order) as a table or as a JSON document.
//
// `dump` prints chosen channels for a range of records. The checks come in a
// fixed order before any output is built: the channel selection (the given
// names, trimmed, else the default set's names the file has), an unknown
// name, a file without records, an empty record range. The last record is
// `to` when given, else from + 49 (saturating), clamped to the last record
// of the file. The records are read in order through a record stream no
// larger than the range; a record the file no longer holds ends the rows,
// and a failed read fails the command with the reader's `Io` error before
// anything is printed.
//
// Text cells use the reader's display text of each value (a float at its own
// 32-bit width); JSON widens a float to f64 and writes its shortest form, so
// 0.1f reads 0.1 in the text and 0.10000000149011612 in JSON. Each JSON row
// is an object whose keys are sorted by their bytes ("record" among the
// channel names); a name selected twice gives one key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "model/bilingual.h"
#include "model/error.h"
#include "model/result.h"
#include "telemetry/ibt_file.h"

namespace qel {

// The channels dumped when no --channels is given, in this order.
const std::vector<std::string_view>& default_dump_channels();

// "the file has no channel \"{}\"" / "w pliku nie ma kanału „{}”".
std::string no_channel_text_in(Language lang, std::string_view name);

// The empty-range message with from, the last record and the record count.
std::string empty_range_text_in(Language lang, std::uint64_t from, std::uint64_t last,
                                std::uint64_t record_count);

// The channel list as text (with its final line feed) and as JSON.
std::string channels_text_in(Language lang, const std::string& file_text, const IbtFile& file);
std::string channels_json(const std::string& file_text, const IbtFile& file);

// A checked dump request: the channels in selection order and the record
// range, both ends included.
struct DumpPlan {
    std::vector<std::string> names;
    std::vector<const Channel*> channels;  // point into the file's channel table
    std::uint64_t from = 0;
    std::uint64_t last = 0;
};

// Runs the checks of a dump in their order; the first failure is the error
// (texts in `lang`).
Result<DumpPlan, Error> plan_dump_in(Language lang, const IbtFile& file,
                                     const std::vector<std::string>& channels, std::uint64_t from,
                                     std::optional<std::uint64_t> to);

std::string dump_text_in(Language lang, const IbtFile& file, const DumpPlan& plan);
std::string dump_json(const std::string& file_text, const IbtFile& file, const DumpPlan& plan);

Result<void, Error> run_channels_command(const cli_command::Channels& command);
Result<void, Error> run_dump_command(const cli_command::Dump& command);

}  // namespace qel
