// The .lap file: one lap of one recording, the library's ground truth.
//
// Layout (integers little-endian, L = file length):
//   offset  size  content
//   0       8     "QELLAP" and two zero bytes
//   8       4     container version, u32, 1
//   12      4     header length H, u32, at most 16 MiB (16777216 allowed)
//   16      H     the LapFileHeader as compact JSON (lap_file_header.h)
//   16 + H  ...   the twenty columns in table order (lap_columns.h), each one
//                 encoding byte then sample_count values, no gaps
//   L - 4   4     CRC-32 (zlib's) of bytes 0 to L - 5
//
// `encode_lap_file` never produces a file that `parse_lap_file` rejects: it
// refuses a session with a non-finite number (written as null, it would not
// read back), a source path or text that is not valid UTF-8, a header over
// 16 MiB and a lap range outside the samples.
//
// `parse_lap_file` checks in a fixed order and stops at the first failure:
// length, signature, container version, trailer CRC (before anything inside
// is trusted), header length, header JSON, header version, each column
// (encoding byte, encoding for the kind, count x width against the bytes
// left in checked 64-bit arithmetic, then the values), extra bytes, the lap
// range. A column is allocated only after its bytes are known to be present,
// so a damaged or hostile file costs at most a few times its own size.
//
// A file on disk is never read whole: `read_lap_file` reads the signature,
// container version and trailer first, then the header and each column as
// the cursor takes them, and passes the bytes it did not take only through
// the CRC, in steps of 1 MiB. The checks and their order are those above:
// the failures found after the CRC step are held back until the CRC is
// known. One exception keeps a hostile file from being read whole: when
// more than 16 MiB lie beyond the point where the checks stopped (a file
// much longer than its header says), they are not read and the checksum is
// not checked; the file fails by the held failure, or as having that many
// extra bytes. So a file with a wrong signature costs 16 bytes read whatever
// its size, and memory holds at most what the header says the columns take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "library/lap_columns.h"
#include "library/lap_file_header.h"
#include "library/library_error.h"
#include "model/bilingual.h"
#include "model/lap_record.h"
#include "model/result.h"
#include "model/sample_table.h"
#include "telemetry/session_info.h"

namespace qel {

// One .lap file in memory. The container version, the header's
// format_version and sample_count exist only in the file.
struct LapFile {
    SessionInfo session;
    LapRecord lap;  // first_sample and last_sample count from the file's first sample
    std::string id;
    SourceRef source;
    SampleTable samples;
    std::uint64_t slice_start = 0;
};

// Largest header the format allows.
inline constexpr std::uint32_t k_lap_header_max = 16777216;

Result<std::vector<std::uint8_t>, Bilingual> encode_lap_file(const LapFile& lap_file);

// The whole file's bytes -> the lap file, or why it is unusable.
Result<LapFile, Bilingual> parse_lap_file(std::span<const std::uint8_t> bytes);

// Reads the regular file at `path` part by part and parses it: Read on a
// read failure (`OsError::out_of_memory` when its samples do not fit in memory),
// CorruptLapFile with the parser's reason otherwise.
Result<LapFile, LibraryError> read_lap_file(const std::filesystem::path& path);

// The header of a file that need not pass the strict read: signature,
// container version 1, H <= 16 MiB, 16 + H <= L and a readable header; the
// trailer, format_version and columns are not looked at, nor read. None on
// any failure, a read failure included.
std::optional<LapFileHeader> read_lap_header(const std::filesystem::path& path);
std::optional<LapFileHeader> parse_lap_header_lenient(std::span<const std::uint8_t> bytes);

// CRC-32 of IEEE 802.3 and zlib ("123456789" -> 0xCBF43926).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace qel
