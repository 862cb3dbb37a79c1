// IbtWriter: builds synthetic .ibt recordings for tests, byte by byte.
//
// It is deliberately low-level: every header word can be given any value
// (negative, out of range), any of the four buffer descriptors can be set,
// variable headers may carry invalid type codes, counts or offsets, the
// session-info area is raw bytes (NULs, CR LF, Latin-1), and the record area
// is a flat byte buffer to which whole records or any raw bytes (a trailing
// partial record) can be appended. Whatever is not overridden is computed
// from the content so that a plain description gives a valid file.
//
// Default file layout (all little-endian):
//   0    main header (112 bytes), then the disk sub-header (32 bytes)
//   144  variable-header table, 144 bytes per channel
//   ..   session-info bytes, right after the table
//   ..   record area, right after the session info
// Each region can be moved with a placement (`var_headers_at`,
// `session_info_at`, `records_at`); gaps are zero, and a region placed over
// an earlier one overwrites it (written in the order header, table, session
// info, records). The header fields default to the placement values; an
// override changes only the header word, not where the bytes go.
//
// Typical use:
//   IbtWriter w;
//   auto t = w.add_channel({.name = "SessionTime", .type = ibt_type::k_double});
//   auto lap = w.add_channel({.name = "Lap", .type = ibt_type::k_int});
//   w.set_session_info("---\nWeekendInfo:\n ...\n");
//   for (int i = 0; i < n; ++i) {
//       w.add_record();              // a zero-filled record
//       w.set(t, i / 60.0);          // converted to the channel's type
//       w.set(lap, 1);
//   }
//   std::vector<std::uint8_t> bytes = w.build();   // or w.write_file(path)
//
// Channel layout is fixed by the first add_record()/append_raw_records():
// channels must all be declared before it. Setting values goes through the
// handle returned by add_channel (an index, no lookup by name). A set whose
// element does not lie inside the record is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_text.h"

namespace qel {

// Type codes as written into a variable header. Any other int32 may be
// written too (an invalid code); its element size is taken as 4.
namespace ibt_type {
inline constexpr std::int32_t k_char = 0;
inline constexpr std::int32_t k_bool = 1;
inline constexpr std::int32_t k_int = 2;
inline constexpr std::int32_t k_bitfield = 3;
inline constexpr std::int32_t k_float = 4;
inline constexpr std::int32_t k_double = 5;
}  // namespace ibt_type

// Element size of a type code: 1, 1, 4, 4, 4, 8; 4 for invalid codes.
std::uint32_t ibt_type_size(std::int32_t type_code);

// One variable header. Text fields are raw bytes: cut to the field size
// (32/64/32); a text exactly the field size is written without a zero byte.
struct IbtChannelDef {
    std::string name{};
    std::int32_t type = ibt_type::k_float;
    std::int32_t count = 1;
    // nullopt: packed after the end of every channel declared before it.
    std::optional<std::int32_t> offset{};
    std::string unit{};
    std::string desc{};
    std::uint8_t count_as_time = 0;
};

// The handle of a declared channel (its position in the table).
struct IbtChannelId {
    std::uint32_t index = 0;
};

struct IbtVarBufDef {
    std::int32_t tick_count = 0;
    std::int32_t buf_offset = 0;
};

// The main header words. nullopt means "computed":
//   session_info_len / session_info_offset: the session-info bytes' size and place
//   num_vars: the number of declared channels
//   var_header_offset: where the table is placed (144 by default)
//   num_buf: 1
//   buf_len: the largest channel end (offset + count * size), at least 1
//   var_bufs: buffer 0 = {tick_count 1, buf_offset = where records are placed},
//             buffers 1..3 all zero
struct IbtHeaderFields {
    std::int32_t version = 2;
    std::int32_t status = 1;
    std::int32_t tick_rate = 60;
    std::int32_t session_info_update = 0;
    std::optional<std::int32_t> session_info_len{};
    std::optional<std::int32_t> session_info_offset{};
    std::optional<std::int32_t> num_vars{};
    std::optional<std::int32_t> var_header_offset{};
    std::optional<std::int32_t> num_buf{};
    std::optional<std::int32_t> buf_len{};
    std::optional<std::array<IbtVarBufDef, 4>> var_bufs{};
};

// The disk sub-header. record_count nullopt: the number of whole records in
// the record area.
struct IbtDiskFields {
    std::int64_t start_unix = 0;
    double session_start_time_s = 0.0;
    double session_end_time_s = 0.0;
    std::int32_t lap_count = 0;
    std::optional<std::int32_t> record_count{};
};

class IbtWriter {
public:
    // --- description -----------------------------------------------------
    // Declares a channel; must precede the first record.
    IbtChannelId add_channel(IbtChannelDef def);
    const std::vector<IbtChannelDef>& channels() const { return channels_; }
    // The resolved offset of a channel (auto offsets filled in).
    std::int32_t channel_offset(IbtChannelId id) const { return offsets_[id.index]; }

    IbtHeaderFields& header() { return header_; }
    IbtDiskFields& disk() { return disk_; }
    const IbtHeaderFields& header() const { return header_; }
    const IbtDiskFields& disk() const { return disk_; }

    // Raw bytes of the session-info area (written as given, no terminator added).
    void set_session_info(std::string bytes) { session_info_ = std::move(bytes); }
    const std::string& session_info() const { return session_info_; }

    // Placements of the regions (see the file comment).
    std::optional<std::uint64_t> var_headers_at;
    std::optional<std::uint64_t> session_info_at;
    std::optional<std::uint64_t> records_at;

    // --- records ----------------------------------------------------------
    // The length of one record: header().buf_len when set (negative counts
    // as 0), else computed from the channels. Fixed by the first record.
    std::uint32_t record_len() const;

    void reserve_records(std::uint64_t n);
    // Appends one zero-filled record and makes it current.
    void add_record();
    // Appends a copy of the current record (zeros when there is none) and makes it current.
    void add_record_copy();
    // Appends raw bytes to the record area: whole records or any partial
    // tail. The current record becomes the last whole record, if any.
    void append_raw(std::string_view bytes);
    void append_raw(const std::vector<std::uint8_t>& bytes);

    // Sets element `element` of a channel in the current record, converted
    // to the channel's type: Char -> u8 (truncated, wrapped), Bool -> 1/0
    // (non-zero), Int -> i32, BitField -> u32 (both truncated and wrapped),
    // Float -> f32, Double -> f64; invalid codes -> i32. Non-finite values go
    // to integer types as 0.
    void set(IbtChannelId ch, double value, std::uint32_t element = 0);
    // Writes the bytes of `value` (any trivially copyable type, e.g. a float
    // with a chosen bit pattern) at the element's position, ignoring the type.
    template <class T>
    void set_bits(IbtChannelId ch, const T& value, std::uint32_t element = 0) {
        write_at(ch, element, &value, sizeof value);
    }

    // Number of whole records in the record area, and its raw size.
    std::uint64_t record_count() const;
    std::uint64_t record_area_size() const { return records_.size(); }

    // --- output -----------------------------------------------------------
    std::vector<std::uint8_t> build() const;
    // Writes the file (same bytes as build(), without one big copy).
    void write_file(const std::filesystem::path& path) const;

private:
    struct Layout;
    Layout layout() const;
    void freeze();
    void write_at(IbtChannelId ch, std::uint32_t element, const void* src, std::size_t n);

    std::vector<IbtChannelDef> channels_;
    std::vector<std::int32_t> offsets_;
    IbtHeaderFields header_;
    IbtDiskFields disk_;
    std::string session_info_;
    std::vector<std::uint8_t> records_;
    std::uint32_t record_len_ = 0;
    bool frozen_ = false;
    std::uint64_t current_ = 0;  // start of the current record in records_
    bool has_current_ = false;
};

// Writes bytes to a file (throws std::runtime_error on failure: tests only).
void write_bytes_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh folder under the system temp folder, removed with its content when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const {
        return path_ / path_from_utf8(name);
    }

private:
    std::filesystem::path path_;
};

}  // namespace qel
