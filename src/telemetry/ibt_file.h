// The .ibt container: one telemetry recording of the simulator, parsed from
// its headers without reading its records, which are then read in order
// through a small reusable buffer.
//
// File layout, all little-endian:
//   0..112    main header: version, status, tick_rate, session_info_update,
//             session_info_len, session_info_offset, num_vars,
//             var_header_offset, num_buf, buf_len (i32 each at 0..40),
//             8 reserved bytes, then four sample-buffer descriptors of 16
//             bytes at 48 + 16k: tick_count (i32), buf_offset (i32), 8 reserved
//   112..144  disk sub-header: start_unix (i64), session_start_time_s (f64),
//             session_end_time_s (f64), lap_count (i32), record_count (i32)
//   var_header_offset: num_vars variable headers of 144 bytes: type code
//             (i32), offset (i32), count (i32), count_as_time (u8), 3 unused,
//             name (32), description (64), unit (32) as zero-ended Latin-1
//   session_info_offset: session_info_len bytes of session-info YAML (UTF-8 or Latin-1)
//   buf_offset of the newest buffer: records of buf_len bytes up to the end
//             of the file; a trailing part shorter than buf_len is ignored.
//
// `open_ibt` opens the file once and takes its length (fstat); the headers,
// the variable-header table and the session-info area are read with
// positioned reads, and every check runs on them and on that length. It
// decodes the variable headers into a channel table with a first-wins name
// index, turns the session-info area into UTF-8 text with line feeds only
// (reading it only up to its first zero byte), picks the newest buffer and
// counts the whole records behind it. The file stays open in the `IbtFile`.
//
// Records come through a `RecordSource`. `IbtRecordStream` reads them in
// order with positioned reads into one buffer of 1 MiB, refilled from
// the record asked for, so a record never straddles two fills. A record the
// file no longer holds (shrunk, or never finished) is none and ends a table
// early; a failed read is none as well and is kept as the file's read error
// (`IbtBytes::read_error`), which callers turn into the `Io` error.
//
// `parse_ibt` runs the same parse over bytes already in memory (tests, and
// callers that hold a buffer); `IbtRecords` is the plain view of the records
// of such bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/result.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "telemetry/ibt_error.h"

namespace qel {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint64_t k_ibt_main_header_len = 112;
inline constexpr std::uint64_t k_ibt_headers_len = 144;  // main header + disk sub-header
inline constexpr std::uint64_t k_ibt_var_header_len = 144;
inline constexpr std::int32_t k_ibt_max_num_vars = 10000;
inline constexpr std::int32_t k_ibt_max_buf_len = 1048576;

struct VarBuf {
    std::int32_t tick_count = 0;
    std::int32_t buf_offset = 0;

    bool operator==(const VarBuf&) const = default;
};

// The main header as read; all four buffer descriptors are kept.
struct IbtHeader {
    std::int32_t version = 0;
    std::int32_t status = 0;
    std::int32_t tick_rate = 0;
    std::int32_t session_info_update = 0;
    std::int32_t session_info_len = 0;
    std::int32_t session_info_offset = 0;
    std::int32_t num_vars = 0;
    std::int32_t var_header_offset = 0;
    std::int32_t num_buf = 0;
    std::int32_t buf_len = 0;
    std::array<VarBuf, 4> var_bufs{};

    bool operator==(const IbtHeader&) const = default;
};

// The disk sub-header as read (not checked).
struct DiskSubHeader {
    std::int64_t start_unix = 0;
    double session_start_time_s = 0.0;
    double session_end_time_s = 0.0;
    std::int32_t lap_count = 0;
    std::int32_t record_count = 0;  // as declared by the writer
};

// The element type of a channel; the value is the code in the file.
enum class ChannelType : std::uint8_t {
    Char = 0,
    Bool = 1,
    Int = 2,
    BitField = 3,
    Float = 4,
    Double = 5
};

// Element size in bytes: 1, 1, 4, 4, 4, 8.
std::uint32_t channel_type_size(ChannelType ty);
// The type's text: "char", "bool", "int", "bitField", "float", "double".
std::string_view channel_type_name(ChannelType ty);

// One variable header as decoded. Element j lies at offset + j * size(ty)
// in a record; offset + count * size(ty) <= buf_len holds after parsing.
struct Channel {
    std::uint64_t index = 0;
    std::string name{};
    ChannelType ty = ChannelType::Char;
    std::uint64_t offset = 0;
    std::uint64_t count = 1;
    bool count_as_time = false;
    std::string description{};
    std::string unit{};

    bool operator==(const Channel&) const = default;
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct ChannelTable {
    std::vector<Channel> channels;  // file order; channels[i].index == i
    // Name -> position in `channels`; for a repeated name, the first one.
    std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> name_index;
    std::uint64_t record_len = 0;  // buf_len
};

// One element of a channel, tagged with its type (the alternative's index
// is the type code).
struct ChannelValue {
    std::variant<std::uint8_t, bool, std::int32_t, std::uint32_t, float, double> value;

    ChannelType type() const { return static_cast<ChannelType>(value.index()); }

    static ChannelValue of_char(std::uint8_t v) {
        return {decltype(value)(std::in_place_index<0>, v)};
    }
    static ChannelValue of_bool(bool v) { return {decltype(value)(std::in_place_index<1>, v)}; }
    static ChannelValue of_int(std::int32_t v) {
        return {decltype(value)(std::in_place_index<2>, v)};
    }
    static ChannelValue of_bit_field(std::uint32_t v) {
        return {decltype(value)(std::in_place_index<3>, v)};
    }
    static ChannelValue of_float(float v) { return {decltype(value)(std::in_place_index<4>, v)}; }
    static ChannelValue of_double(double v) { return {decltype(value)(std::in_place_index<5>, v)}; }

    bool operator==(const ChannelValue&) const = default;
};

// The bytes of one recording as the reader reaches them: the open file,
// read with positioned reads (`open_ibt`), or the whole content in memory
// (`parse_ibt`). The first failed read is remembered, like a stream's error
// state, so that a caller that read records through a `RecordSource` (which
// can only say "none") learns afterwards whether that was an error.
class IbtBytes {
public:
    IbtBytes() = default;
    explicit IbtBytes(FileBytes memory) : memory_(std::move(memory)) {}
    explicit IbtBytes(ReadOnlyFile file) : file_(std::move(file)) {}
    IbtBytes(IbtBytes&& other) noexcept;
    IbtBytes& operator=(IbtBytes&& other) noexcept;

    // The length: the file's when it was opened, or the bytes in memory.
    std::uint64_t size() const { return file_.is_open() ? file_.size() : memory_.size(); }
    // The bytes in memory; null and empty for an open file.
    const std::uint8_t* data() const { return memory_.data(); }
    std::string_view view() const { return memory_.view(); }

    // Reads out.size() bytes at `offset`, fewer when the data ends first.
    Result<std::size_t, OsError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Read-ahead advice for reading the file in order (nothing in memory).
    void advise_sequential() const { file_.advise_sequential(); }
    // The error of the first failed read, if any.
    std::optional<OsError> read_error() const;

private:
    FileBytes memory_;
    ReadOnlyFile file_;
    // The first failed read's error; reads may come from several threads.
    mutable std::mutex read_error_mutex_;
    mutable std::optional<OsError> read_error_;
};

// One parsed recording. It owns its bytes (the open file or the content in
// memory); everything else was decoded from them. Not changed after parsing
// (except `path`, which a caller that parsed bytes itself may set, and the
// remembered read error of `bytes`).
struct IbtFile {
    IbtBytes bytes;
    ChannelTable channel_table;
    std::string session_info_text;  // UTF-8, line feeds only
    std::optional<std::filesystem::path> path;
    IbtHeader header;
    DiskSubHeader disk_sub_header;
    std::uint64_t buf_offset = 0;  // start of the records (newest buffer)
    std::uint64_t buf_len = 0;     // record length
    std::uint64_t record_count = 0;

    // The bytes in memory (empty for an open file).
    ByteView data() const { return {bytes.data(), bytes.view().size()}; }
};

// The sequence of records the sample table is read from.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual std::uint64_t record_count() const = 0;
    // Record i as a read-only view; none when it cannot be given.
    virtual std::optional<ByteView> record(std::uint64_t i) const = 0;
};

// The records of bytes in memory, as views into them.
class IbtRecords final : public RecordSource {
public:
    IbtRecords(ByteView data, std::uint64_t buf_offset, std::uint64_t buf_len);
    // The records of a file parsed from memory (none for an open file).
    explicit IbtRecords(const IbtFile& file);

    std::uint64_t record_count() const override { return record_count_; }
    std::optional<ByteView> record(std::uint64_t i) const override;

    ByteView data() const { return data_; }
    std::uint64_t buf_offset() const { return buf_offset_; }
    std::uint64_t buf_len() const { return buf_len_; }

private:
    ByteView data_;
    std::uint64_t buf_offset_;
    std::uint64_t buf_len_;
    std::uint64_t record_count_;
};

// The records of an IbtFile, read in order through one reusable buffer.
//
// A fill reads as many whole records as fit in `buffer_len` bytes (at least
// one, so a record longer than the buffer still fits) starting at the record
// asked for; records inside the last fill are views into the buffer, valid
// until the next call. Asking in order reads the file once, front to back;
// asking for an earlier record refills from there. A record behind the end
// of what the file holds now, or one whose read fails, is none; the failure
// is kept in the file's `IbtBytes::read_error`. The stream borrows the file
// and must not outlive it.
class IbtRecordStream final : public RecordSource {
public:
    // 1 MiB: large enough that a fill costs one read per thousand or so
    // records, small enough to stay in the processor's cache while the
    // records are parsed (measured faster than 4 MiB).
    static constexpr std::size_t k_default_buffer_len = std::size_t{1} << 20;

    explicit IbtRecordStream(const IbtFile& file, std::size_t buffer_len = k_default_buffer_len);

    std::uint64_t record_count() const override { return record_count_; }
    std::optional<ByteView> record(std::uint64_t i) const override;

private:
    const IbtBytes& bytes_;
    std::uint64_t buf_offset_;
    std::uint64_t buf_len_;
    std::uint64_t record_count_;
    std::uint64_t records_per_fill_;
    // The buffer, allocated at the first fill, and the records it holds.
    mutable std::unique_ptr<std::uint8_t[]> buffer_;
    mutable std::uint64_t first_ = 0;
    mutable std::uint64_t held_ = 0;
};

// Whole records of buf_len bytes from buf_offset to the end of `data_len`
// bytes; 0 when buf_len is 0 or buf_offset lies beyond the end.
std::uint64_t ibt_record_count(std::uint64_t data_len, std::uint64_t buf_offset,
                               std::uint64_t buf_len);

// Opens the file (regular files only) and parses its headers, keeping it
// open in the result; an open or read that fails is `Io` with the path as
// given. On success the file's `path` is set.
Result<IbtFile, IbtError> open_ibt(const std::filesystem::path& path);

// Parses bytes held in memory, which the result then owns (released on
// failure).
Result<IbtFile, IbtError> parse_ibt(FileBytes bytes);
// Same over a copy of the given bytes (tests, callers holding a buffer).
Result<IbtFile, IbtError> parse_ibt_copy(ByteView bytes);

// The main header's checks, in a fixed order; failures are InvalidHeader.
Result<void, IbtError> validate_ibt_header(const IbtHeader& header);

// The newest sample buffer: var_bufs[0] when num_buf < 2, else the one with
// the greatest tick_count among the first min(num_buf, 4) (ties: the later).
VarBuf newest_buffer(const IbtHeader& header);

// Validates the header, then reads and decodes the variable-header table.
// A failed read is `Io` with `path`.
Result<ChannelTable, IbtError> parse_channel_headers(const IbtBytes& bytes, const IbtHeader& header,
                                                     const std::filesystem::path& path = {});

// A fixed-width Latin-1 text field: bytes up to the first zero, in UTF-8.
std::string fixed_text_field(ByteView field);

// The session-info text: bytes up to the first zero, without a leading
// UTF-8 byte-order mark; taken as they are when they are valid UTF-8 holding
// a byte of 0x80 or above, else Latin-1 to UTF-8; line breaks made line feeds.
std::string extract_session_text(ByteView area);

// Every CR LF, then every remaining CR, becomes LF. A text without CR is
// returned as it came in (moved, not copied).
std::string normalize_line_endings(std::string text);

// Exact, case-sensitive lookup through the name index.
const Channel* find_channel(const ChannelTable& table, std::string_view name);

// Every element of the channel that lies wholly inside `record`, in order.
std::vector<ChannelValue> channel_values(const Channel& channel, ByteView record);

// Display text of one value: Char as unsigned decimal, Bool "true"/"false",
// Int signed decimal, BitField "0x%08x", Float/Double shortest plain decimal
// at their own width ("NaN", "inf", "-inf", "-0").
std::string channel_value_display(const ChannelValue& value);

// Builders of two channel-table failures.
IbtError unknown_channel_type_error(std::uint64_t index, std::int32_t type_code);
IbtError channel_area_error();

}  // namespace qel
