// The .ibt container: one telemetry recording of the simulator, read whole
// into memory and parsed without copying its record area.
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
//   session_info_offset: session_info_len bytes of session-info YAML (Latin-1)
//   buf_offset of the newest buffer: records of buf_len bytes up to the end
//             of the file; a trailing part shorter than buf_len is ignored.
//
// `parse_ibt` checks the fixed headers, decodes the variable headers into a
// channel table with a first-wins name index, turns the session-info area
// into UTF-8 text with line feeds only, picks the newest buffer and counts
// the whole records behind it. An `IbtFile` owns the bytes and is immutable;
// records are views into those bytes (`IbtRecords`), and every reference
// into it must not outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/result.h"
#include "platform/file.h"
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
enum class ChannelType : std::uint8_t { Char = 0, Bool = 1, Int = 2, BitField = 3, Float = 4, Double = 5 };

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

    static ChannelValue of_char(std::uint8_t v) { return {decltype(value)(std::in_place_index<0>, v)}; }
    static ChannelValue of_bool(bool v) { return {decltype(value)(std::in_place_index<1>, v)}; }
    static ChannelValue of_int(std::int32_t v) { return {decltype(value)(std::in_place_index<2>, v)}; }
    static ChannelValue of_bit_field(std::uint32_t v) {
        return {decltype(value)(std::in_place_index<3>, v)};
    }
    static ChannelValue of_float(float v) { return {decltype(value)(std::in_place_index<4>, v)}; }
    static ChannelValue of_double(double v) { return {decltype(value)(std::in_place_index<5>, v)}; }

    bool operator==(const ChannelValue&) const = default;
};

// One parsed recording. It owns the file bytes; everything else refers to
// them or was decoded from them. Not changed after parsing (except `path`,
// which a caller that parsed bytes itself may set).
struct IbtFile {
    FileBytes bytes;
    ChannelTable channel_table;
    std::string session_info_text;  // UTF-8, line feeds only
    std::optional<std::filesystem::path> path;
    IbtHeader header;
    DiskSubHeader disk_sub_header;
    std::uint64_t buf_offset = 0;  // start of the records (newest buffer)
    std::uint64_t buf_len = 0;     // record length
    std::uint64_t record_count = 0;

    ByteView data() const { return {bytes.data(), bytes.size()}; }
};

// The sequence of records the sample table is read from.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual std::uint64_t record_count() const = 0;
    // Record i as a read-only view; none when it cannot be given.
    virtual std::optional<ByteView> record(std::uint64_t i) const = 0;
};

// The records of an IbtFile, borrowed from its bytes.
class IbtRecords final : public RecordSource {
public:
    IbtRecords(ByteView data, std::uint64_t buf_offset, std::uint64_t buf_len);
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

inline std::uint64_t ibt_records_count(const IbtRecords& r) { return r.record_count(); }
inline std::optional<ByteView> ibt_records_get(const IbtRecords& r, std::uint64_t i) {
    return r.record(i);
}

// Whole records of buf_len bytes from buf_offset to the end of `data_len`
// bytes; 0 when buf_len is 0 or buf_offset lies beyond the end.
std::uint64_t ibt_record_count(std::uint64_t data_len, std::uint64_t buf_offset,
                               std::uint64_t buf_len);

// Reads the whole file and parses it; a failed read is `Io` with the path
// as given. On success the file's `path` is set.
Result<IbtFile, IbtError> open_ibt(const std::filesystem::path& path);

// Parses the bytes, which the result then owns (released on failure).
Result<IbtFile, IbtError> parse_ibt(FileBytes bytes);
// Same over a copy of the given bytes (tests, callers holding a buffer).
Result<IbtFile, IbtError> parse_ibt_copy(ByteView bytes);

// The main header's checks, in a fixed order; failures are InvalidHeader.
Result<void, IbtError> validate_ibt_header(const IbtHeader& header);

// The newest sample buffer: var_bufs[0] when num_buf < 2, else the one with
// the greatest tick_count among the first min(num_buf, 4) (ties: the later).
VarBuf newest_buffer(const IbtHeader& header);

// Validates the header, then decodes the variable-header table.
Result<ChannelTable, IbtError> parse_channel_headers(ByteView bytes, const IbtHeader& header);

// A fixed-width Latin-1 text field: bytes up to the first zero, in UTF-8.
std::string fixed_text_field(ByteView field);

// The session-info text: bytes up to the first zero, Latin-1 to UTF-8,
// line breaks made line feeds.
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
