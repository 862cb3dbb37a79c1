/*
 * Reads the .ibt telemetry format. parse_ibt_bytes checks the length, reads the main header and
 * the disk sub-header from the first bytes, and validates the header while reading the channel
 * header table. It then reads the session-info area up to its first zero byte, turns it into UTF-8
 * text with LF line ends, picks the newest buffer, and counts the whole records after it. IbtBytes
 * hides whether the bytes are held in memory or read from an open file, and it remembers the first
 * failed file read. IbtRecords slices records from an in-memory view, while IbtRecordStream serves
 * them from a reusable buffer that is refilled on a miss.
 */
#include "telemetry/ibt_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "model/number_text.h"
#include "model/text.h"
#include "platform/memory.h"

namespace qel {

// load copies the file's bytes straight into native types, so integers and doubles come out right
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the reader loads little-endian words directly");

namespace {

// memcpy is used because p may be unaligned for T. The caller must guarantee that sizeof(T) bytes
// are readable at p.
template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string i32_text(std::int32_t v) { return std::to_string(v); }

IbtError invalid_header(std::string en, std::string pl) {
    return IbtError::InvalidHeader{Bilingual{std::move(en), std::move(pl)}};
}

// The layout is fixed: ten int32 words at offsets 0 to 36, then four buffer descriptors of 16
// bytes each starting at 48, each with its tick count at +0 and its buffer offset at +4. For
// example, descriptor 3 reads its tick count at byte 96 and its offset at byte 100.
IbtHeader read_main_header(const std::uint8_t* p) {
    IbtHeader h;
    h.version = load<std::int32_t>(p + 0);
    h.status = load<std::int32_t>(p + 4);
    h.tick_rate = load<std::int32_t>(p + 8);
    h.session_info_update = load<std::int32_t>(p + 12);
    h.session_info_len = load<std::int32_t>(p + 16);
    h.session_info_offset = load<std::int32_t>(p + 20);
    h.num_vars = load<std::int32_t>(p + 24);
    h.var_header_offset = load<std::int32_t>(p + 28);
    h.num_buf = load<std::int32_t>(p + 32);
    h.buf_len = load<std::int32_t>(p + 36);
    for (std::size_t k = 0; k < 4; ++k) {
        h.var_bufs[k].tick_count = load<std::int32_t>(p + 48 + 16 * k);
        h.var_bufs[k].buf_offset = load<std::int32_t>(p + 52 + 16 * k);
    }
    return h;
}

// Reads the disk sub-header at bytes 112 to 143: an int64 start time, two doubles and two int32
// counts.
DiskSubHeader read_disk_sub_header(const std::uint8_t* p) {
    DiskSubHeader d;
    d.start_unix = load<std::int64_t>(p + 112);
    d.session_start_time_s = load<double>(p + 120);
    d.session_end_time_s = load<double>(p + 128);
    d.lap_count = load<std::int32_t>(p + 136);
    d.record_count = load<std::int32_t>(p + 140);
    return d;
}

// Bytes up to the first zero (or all), Latin-1 to UTF-8.
std::string latin1_until_zero(ByteView bytes) {
    // With no zero byte, end is bytes.end() and the whole field is converted.
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::size_t>(end - bytes.begin())));
}

// Fills `out` from `offset`. A read that fails is `Io`; one that comes back
// short (the file shrank since its length was taken) is `TooShort` with the
// end of the area and the length the file turned out to have.
Result<void, IbtError> read_area(const IbtBytes& bytes, std::uint64_t offset,
                                 std::span<std::uint8_t> out, const std::filesystem::path& path) {
    // If offset lies past the end, read_at returns a count of 0 and not an error, so that case
    // ends up as TooShort.
    auto read = bytes.read_at(offset, out);
    if (!read.ok()) return Err{IbtError::Io{path, read.error()}};
    // For example, offset 1000 with a 200-byte out and 150 bytes read gives TooShort{1200, 1150}.
    if (read.value() < out.size())
        return Err{IbtError::TooShort{offset + out.size(), offset + read.value()}};
    return Ok{};
}

// The session-info area's bytes up to its first zero byte, read in pieces so
// that nothing behind that zero is read.
Result<std::vector<std::uint8_t>, IbtError> read_session_area(const IbtBytes& bytes,
                                                              std::uint64_t offset,
                                                              std::uint64_t len,
                                                              const std::filesystem::path& path) {
    // The area grows by at most one 64 KiB piece per loop. A len of 150000 is read as 65536, 65536
    // and 18928 bytes, unless a zero byte appears earlier.
    constexpr std::uint64_t k_piece = 64 * 1024;
    std::vector<std::uint8_t> area;
    while (area.size() < len) {
        const std::size_t done = area.size();
        const auto n = static_cast<std::size_t>(std::min(k_piece, len - done));
        area.resize(done + n);
        auto read = read_area(bytes, offset + done, std::span(area).subspan(done, n), path);
        if (!read) return Err{std::move(read).error()};
        const auto piece = area.begin() + static_cast<std::ptrdiff_t>(done);
        // Only the new piece is searched, because any earlier piece would already have ended the
        // loop if it had held a zero.
        const auto zero = std::find(piece, area.end(), std::uint8_t{0});
        if (zero != area.end()) {
            // Drops the zero byte and everything read after it, so the result holds only the text.
            area.erase(zero, area.end());
            break;
        }
    }
    return area;
}

}  // namespace

// The final return is reached only for a value that matches no enumerator.
std::uint32_t channel_type_size(ChannelType ty) {
    switch (ty) {
        case ChannelType::Char:
        case ChannelType::Bool: return 1;
        case ChannelType::Int:
        case ChannelType::BitField:
        case ChannelType::Float: return 4;
        case ChannelType::Double: return 8;
    }
    return 1;
}

std::string_view channel_type_name(ChannelType ty) {
    switch (ty) {
        case ChannelType::Char: return "char";
        case ChannelType::Bool: return "bool";
        case ChannelType::Int: return "int";
        case ChannelType::BitField: return "bitField";
        case ChannelType::Float: return "float";
        case ChannelType::Double: return "double";
    }
    return "";
}

// Counts only whole records; a partial record at the end is dropped. For example, data_len 10100,
// buf_offset 1000 and buf_len 300 give 9100 / 300 = 30. A buf_len of 0 gives 0 instead of dividing
// by zero.
std::uint64_t ibt_record_count(std::uint64_t data_len, std::uint64_t buf_offset,
                               std::uint64_t buf_len) {
    if (buf_len == 0 || buf_offset > data_len) return 0;
    return (data_len - buf_offset) / buf_len;
}

// The mutex itself is not moved. The error is copied through other.read_error(), which takes
// other's lock.
IbtBytes::IbtBytes(IbtBytes&& other) noexcept
    : memory_(std::move(other.memory_)), file_(std::move(other.file_)) {
    read_error_ = other.read_error();
}

IbtBytes& IbtBytes::operator=(IbtBytes&& other) noexcept {
    if (this == &other) return *this;
    memory_ = std::move(other.memory_);
    file_ = std::move(other.file_);
    // Other's error is fetched under other's lock before this object's lock is taken, so the two
    // mutexes are never held at once.
    std::optional<OsError> error = other.read_error();
    std::lock_guard lock(read_error_mutex_);
    read_error_ = std::move(error);
    return *this;
}

Result<std::size_t, OsError> IbtBytes::read_at(std::uint64_t offset,
                                               std::span<std::uint8_t> out) const {
    // In-memory path: an offset at or past the end returns 0, and a read that runs over the end is
    // clamped. This reports a short count, never an error.
    if (!file_.is_open()) {
        const std::uint64_t size = memory_.size();
        if (offset >= size) return std::size_t{0};
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
        if (n > 0) std::memcpy(out.data(), memory_.data() + offset, n);
        return n;
    }
    auto read = file_.read_at(offset, out);
    if (!read.ok()) {
        std::lock_guard lock(read_error_mutex_);
        if (!read_error_) read_error_ = read.error();  // the first failure stays
    }
    return read;
}

std::optional<OsError> IbtBytes::read_error() const {
    std::lock_guard lock(read_error_mutex_);
    return read_error_;
}

IbtRecords::IbtRecords(ByteView data, std::uint64_t buf_offset, std::uint64_t buf_len)
    : data_(data),
      buf_offset_(buf_offset),
      buf_len_(buf_len),
      record_count_(ibt_record_count(data.size(), buf_offset, buf_len)) {}

IbtRecords::IbtRecords(const IbtFile& file)
    : IbtRecords(file.data(), file.buf_offset, file.buf_len) {}

// A record starts at buf_offset + i * buf_len. For example, i = 2 with offset 1000 and length 300
// gives bytes 1600 to 1899. The overflow and end checks return nullopt instead of a span that
// would lie out of range.
std::optional<ByteView> IbtRecords::record(std::uint64_t i) const {
    if (i >= record_count_) return std::nullopt;
    std::uint64_t start, end;
    if (__builtin_mul_overflow(i, buf_len_, &start) ||
        __builtin_add_overflow(start, buf_offset_, &start) ||
        __builtin_add_overflow(start, buf_len_, &end))
        return std::nullopt;
    if (end > data_.size()) return std::nullopt;
    return data_.subspan(start, buf_len_);
}

// records_per_fill is the number of whole records that fit in buffer_len, with a minimum of 1. For
// example, 1 MiB with buf_len 300 gives 3495. A buf_len of 0 makes the stream hold no records.
IbtRecordStream::IbtRecordStream(const IbtFile& file, std::size_t buffer_len)
    : bytes_(file.bytes),
      buf_offset_(file.buf_offset),
      buf_len_(file.buf_len),
      record_count_(file.buf_len == 0 ? 0 : file.record_count),
      records_per_fill_(file.buf_len == 0 ? 1
                                          : std::max<std::uint64_t>(buffer_len / file.buf_len, 1)) {
}

std::optional<ByteView> IbtRecordStream::record(std::uint64_t i) const {
    if (i >= record_count_) return std::nullopt;
    // A miss is any i outside the window [first_, first_ + held_), including the very first call,
    // when held_ is zero.
    if (i < first_ || i - first_ >= held_) {
        // Refill from record i. i < record_count, and the records counted at
        // open lie inside the file's length, so none of this overflows.
        const std::uint64_t n = std::min(records_per_fill_, record_count_ - i);
        // The buffer is allocated on the first miss and sized for a full fill, so later fills
        // reuse it. Prefaulting and the sequential hint happen only at that point.
        if (!buffer_) {
            const std::size_t len = records_per_fill_ * buf_len_;
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(len);
            prefault_for_write(buffer_.get(), len);
            bytes_.advise_sequential();
        }
        // held_ is cleared before the read so that a failed or empty read leaves no stale window,
        // and the next call refills again.
        held_ = 0;
        auto read = bytes_.read_at(buf_offset_ + i * buf_len_,
                                   std::span<std::uint8_t>(buffer_.get(), n * buf_len_));
        if (!read.ok()) return std::nullopt;  // kept as the file's read error
        first_ = i;
        // Integer division drops a trailing partial record, so only records that were read whole
        // are served.
        held_ = read.value() / buf_len_;  // a shrunk file may give fewer, or a part
        if (held_ == 0) return std::nullopt;
    }
    return ByteView(buffer_.get() + (i - first_) * buf_len_, buf_len_);
}

IbtError unknown_channel_type_error(std::uint64_t index, std::int32_t type_code) {
    return IbtError::InvalidChannel{index, Bilingual{"unknown type " + i32_text(type_code),
                                                     "nieznany typ " + i32_text(type_code)}};
}

IbtError channel_area_error() {
    return invalid_header("the channel header area exceeds the range",
                          "obszar nagłówków kanałów przekracza zakres");
}

// Picks the descriptor with the highest tick_count among the first min(num_buf, 4). Ties go to the
// later slot because of >=, so tick counts 10, 30, 30 choose slot 2. A num_buf below 2, including
// zero or a negative value, uses slot 0.
VarBuf newest_buffer(const IbtHeader& header) {
    if (header.num_buf < 2) return header.var_bufs[0];
    std::size_t n = static_cast<std::size_t>(std::min(header.num_buf, 4));
    std::size_t best = 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (header.var_bufs[k].tick_count >= header.var_bufs[best].tick_count) best = k;
    }
    return header.var_bufs[best];
}

Result<void, IbtError> validate_ibt_header(const IbtHeader& h) {
    if (h.tick_rate <= 0) {
        return Err{invalid_header("tickRate must be positive, got " + i32_text(h.tick_rate),
                                  "tickRate musi być dodatni, jest " + i32_text(h.tick_rate))};
    }
    // Casting to uint32 turns a negative num_vars into a huge value (-1 becomes 4294967295), so
    // one comparison rejects both negative and too-large counts.
    if (static_cast<std::uint32_t>(h.num_vars) > static_cast<std::uint32_t>(k_ibt_max_num_vars)) {
        std::string max = i32_text(k_ibt_max_num_vars);
        return Err{
            invalid_header("numVars outside the range 0..=" + max + ": " + i32_text(h.num_vars),
                           "numVars poza zakresem 0..=" + max + ": " + i32_text(h.num_vars))};
    }
    // The unsigned subtraction maps 0 to 4294967295 and turns negative values into large ones, so
    // one test keeps buf_len within 1..=max. For example, 1 maps to 0 and passes, while 0 fails.
    if (static_cast<std::uint32_t>(h.buf_len) - 1u >=
        static_cast<std::uint32_t>(k_ibt_max_buf_len)) {
        std::string max = i32_text(k_ibt_max_buf_len);
        return Err{
            invalid_header("bufLen outside the range 1..=" + max + ": " + i32_text(h.buf_len),
                           "bufLen poza zakresem 1..=" + max + ": " + i32_text(h.buf_len))};
    }
    if (h.var_header_offset < 0) {
        return Err{invalid_header("negative varHeaderOffset: " + i32_text(h.var_header_offset),
                                  "ujemny varHeaderOffset: " + i32_text(h.var_header_offset))};
    }
    if (h.session_info_offset < 0 || h.session_info_len < 0) {
        std::string o = i32_text(h.session_info_offset), l = i32_text(h.session_info_len);
        return Err{invalid_header("negative YAML area: offset " + o + ", length " + l,
                                  "ujemny obszar YAML: offset " + o + ", długość " + l)};
    }
    // Only the buffer that newest_buffer picks is checked; the other descriptors may hold any
    // values.
    std::int32_t buf_offset = newest_buffer(h).buf_offset;
    if (buf_offset < 0) {
        return Err{invalid_header("negative bufOffset: " + i32_text(buf_offset),
                                  "ujemny bufOffset: " + i32_text(buf_offset))};
    }
    return Ok{};
}

// Each table entry is k_ibt_var_header_len bytes: the type code at 0, the offset at 4, the count
// at 8, the count_as_time byte at 12, the name at 16, the description at 48 and the unit at 112.
// The whole table is read in one call, after the header is validated and the table is confirmed to
// lie inside the file.
Result<ChannelTable, IbtError> parse_channel_headers(const IbtBytes& bytes, const IbtHeader& header,
                                                     const std::filesystem::path& path) {
    if (auto valid = validate_ibt_header(header); !valid) return Err{std::move(valid).error()};

    // Sign-extended, then taken as unsigned, as the header words are stored.
    auto num_vars = static_cast<std::uint64_t>(std::int64_t{header.num_vars});
    auto table_at = static_cast<std::uint64_t>(std::int64_t{header.var_header_offset});
    std::uint64_t table_end;
    if (__builtin_mul_overflow(num_vars, k_ibt_var_header_len, &table_end) ||
        __builtin_add_overflow(table_end, table_at, &table_end))
        return Err{channel_area_error()};
    if (table_end > bytes.size()) return Err{IbtError::TooShort{table_end, bytes.size()}};

    // At most 10000 headers of 144 bytes.
    std::vector<std::uint8_t> entries(num_vars * k_ibt_var_header_len);
    if (auto read = read_area(bytes, table_at, entries, path); !read)
        return Err{std::move(read).error()};

    const auto buf_len = static_cast<std::uint64_t>(header.buf_len);
    ChannelTable table;
    table.record_len = buf_len;
    table.channels.reserve(num_vars);
    table.name_index.reserve(num_vars);
    for (std::uint64_t i = 0; i < num_vars; ++i) {
        const std::uint8_t* e = entries.data() + k_ibt_var_header_len * i;
        auto code = load<std::int32_t>(e + 0);
        // The unsigned cast makes negative codes fail too, so only codes 0 to 5 reach the enum
        // cast.
        if (static_cast<std::uint32_t>(code) > 5) return Err{unknown_channel_type_error(i, code)};
        auto ty = static_cast<ChannelType>(code);
        auto offset = load<std::int32_t>(e + 4);
        auto count = load<std::int32_t>(e + 8);
        // The reason holds only numbers, so the same text serves both languages.
        if (offset < 0 || count < 1) {
            std::string reason = "offset " + i32_text(offset) + ", count " + i32_text(count);
            return Err{IbtError::InvalidChannel{i, Bilingual{reason, reason}}};
        }
        // This cannot overflow, because offset and count are below 2^31 and the size is at most 8.
        // For example, offset 100 with 3 Float elements gives end 112, which must not exceed
        // buf_len.
        std::uint64_t end = static_cast<std::uint64_t>(offset) +
                            static_cast<std::uint64_t>(count) * channel_type_size(ty);
        if (end > buf_len) {
            std::string e_text = std::to_string(end), b_text = std::to_string(buf_len);
            return Err{IbtError::InvalidChannel{
                i,
                Bilingual{
                    "the channel ends at byte " + e_text + ", but the record has " + b_text + " B",
                    "kanał kończy się na bajcie " + e_text + ", a rekord ma " + b_text + " B"}}};
        }
        Channel c;
        c.index = i;
        c.name = fixed_text_field(ByteView(e + 16, 32));
        c.ty = ty;
        c.offset = static_cast<std::uint64_t>(offset);
        c.count = static_cast<std::uint64_t>(count);
        c.count_as_time = e[12] != 0;
        c.description = fixed_text_field(ByteView(e + 48, 64));
        c.unit = fixed_text_field(ByteView(e + 112, 32));
        // A repeated name stays in channels, but find_channel returns only the first channel with
        // that name.
        table.name_index.try_emplace(c.name, static_cast<std::size_t>(i));  // first one wins
        table.channels.push_back(std::move(c));
    }
    return table;
}

std::string fixed_text_field(ByteView field) { return latin1_until_zero(field); }

// The text is compacted in place; out never passes in, because each CR LF pair shrinks to one
// character. For example, "a\r\nb\rc" becomes "a\nb\nc". A text without CR is returned untouched.
std::string normalize_line_endings(std::string text) {
    std::size_t first_cr = text.find('\r');
    if (first_cr == std::string::npos) return text;
    // One left-to-right pass: CR LF -> LF, then a lone CR -> LF.
    std::size_t out = first_cr;
    for (std::size_t in = first_cr; in < text.size(); ++in) {
        char c = text[in];
        if (c == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
        } else {
            text[out++] = c;
        }
    }
    text.resize(out);
    return text;
}

std::string extract_session_text(ByteView area) {
    auto end = std::find(area.begin(), area.end(), std::uint8_t{0});
    std::string_view bytes(reinterpret_cast<const char*>(area.data()),
                           static_cast<std::size_t>(end - area.begin()));
    // A UTF-8 byte-order mark is removed before the encoding test.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // The simulator can be set to write UTF-8. A Latin-1 text with letters
    // beyond ASCII is practically never valid UTF-8 ("é" followed by an
    // ASCII letter is not), so a valid text with such bytes is taken as it is.
    const bool utf8 = is_valid_utf8(bytes) && std::any_of(bytes.begin(), bytes.end(), [](char c) {
                          return static_cast<unsigned char>(c) >= 0x80;
                      });
    // Pure ASCII takes the Latin-1 path, which leaves it unchanged.
    return normalize_line_endings(utf8 ? std::string(bytes) : latin1_to_utf8(bytes));
}

const Channel* find_channel(const ChannelTable& table, std::string_view name) {
    auto it = table.name_index.find(name);
    if (it == table.name_index.end()) return nullptr;
    // The pointer points into table.channels and stays valid only while that vector is not
    // modified.
    return &table.channels[it->second];
}

// Element j lies at offset + j * size. Decoding stops at the first element that does not fit, so a
// short record yields fewer values than count.
std::vector<ChannelValue> channel_values(const Channel& channel, ByteView record) {
    std::vector<ChannelValue> out;
    const std::uint64_t size = channel_type_size(channel.ty);
    for (std::uint64_t j = 0; j < channel.count; ++j) {
        std::uint64_t pos, end;
        if (__builtin_mul_overflow(j, size, &pos) ||
            __builtin_add_overflow(pos, channel.offset, &pos) ||
            __builtin_add_overflow(pos, size, &end))
            break;                       // every later element overflows too
        if (end > record.size()) break;  // positions only grow: no later element fits
        const std::uint8_t* p = record.data() + pos;
        switch (channel.ty) {
            case ChannelType::Char: out.push_back(ChannelValue::of_char(*p)); break;
            case ChannelType::Bool: out.push_back(ChannelValue::of_bool(*p != 0)); break;
            case ChannelType::Int:
                out.push_back(ChannelValue::of_int(load<std::int32_t>(p)));
                break;
            case ChannelType::BitField:
                out.push_back(ChannelValue::of_bit_field(load<std::uint32_t>(p)));
                break;
            case ChannelType::Float: out.push_back(ChannelValue::of_float(load<float>(p))); break;
            case ChannelType::Double:
                out.push_back(ChannelValue::of_double(load<double>(p)));
                break;
        }
    }
    return out;
}

std::string channel_value_display(const ChannelValue& value) {
    switch (value.type()) {
        // A Char prints as its numeric byte value, not as a character.
        case ChannelType::Char: return std::to_string(unsigned{std::get<0>(value.value)});
        case ChannelType::Bool: return std::get<1>(value.value) ? "true" : "false";
        case ChannelType::Int: return std::to_string(std::get<2>(value.value));
        case ChannelType::BitField: {
            char buf[16];
            // Prints 8 zero-padded hex digits; buf holds "0x", the 8 digits and the terminating
            // NUL.
            std::snprintf(buf, sizeof buf, "0x%08x", unsigned{std::get<3>(value.value)});
            return buf;
        }
        case ChannelType::Float: return shortest_text(std::get<4>(value.value));
        case ChannelType::Double: return shortest_text(std::get<5>(value.value));
    }
    return {};
}

namespace {

// The parse shared by open_ibt and parse_ibt, in the order of its checks;
// every check runs on the parts read and on the length of `bytes`.
Result<IbtFile, IbtError> parse_ibt_bytes(IbtBytes bytes, const std::filesystem::path& path) {
    const std::uint64_t size = bytes.size();
    // The main header must be present before anything is read.
    if (size < k_ibt_main_header_len) return Err{IbtError::TooShort{k_ibt_main_header_len, size}};
    // head is zero-filled, so the bytes after head_len stay 0 when the file is shorter than both
    // headers.
    std::array<std::uint8_t, k_ibt_headers_len> head{};
    const auto head_len = static_cast<std::size_t>(std::min(size, k_ibt_headers_len));
    if (auto read = read_area(bytes, 0, std::span(head).first(head_len), path); !read)
        return Err{std::move(read).error()};
    IbtHeader header = read_main_header(head.data());
    // The main header is decoded first, but a file too short for the disk sub-header is still
    // rejected here.
    if (size < k_ibt_headers_len) return Err{IbtError::TooShort{k_ibt_headers_len, size}};
    DiskSubHeader disk = read_disk_sub_header(head.data());

    // Validates the header first.
    auto table = parse_channel_headers(bytes, header, path);
    if (!table) return Err{std::move(table).error()};

    // Both are non-negative after validation, so the sum cannot overflow.
    const auto si_offset = static_cast<std::uint64_t>(header.session_info_offset);
    const auto si_len = static_cast<std::uint64_t>(header.session_info_len);
    // Rejects an area that runs past the file, before any of it is read.
    if (si_offset + si_len > size) {
        return Err{
            IbtError::YamlOutOfFile{header.session_info_offset, header.session_info_len, size}};
    }
    auto area = read_session_area(bytes, si_offset, si_len, path);
    if (!area) return Err{std::move(area).error()};

    IbtFile file;
    file.session_info_text = extract_session_text(*area);
    file.channel_table = std::move(table).value();
    file.header = header;
    file.disk_sub_header = disk;
    // The validated buffer offset is non-negative, so the cast keeps its value.
    file.buf_offset = static_cast<std::uint64_t>(newest_buffer(header).buf_offset);
    file.buf_len = static_cast<std::uint64_t>(header.buf_len);
    // The record count uses the file length taken at the start of the parse.
    file.record_count = ibt_record_count(size, file.buf_offset, file.buf_len);
    // The bytes are moved in last, after every read from them is done.
    file.bytes = std::move(bytes);
    return file;
}

}  // namespace

Result<IbtFile, IbtError> parse_ibt(FileBytes bytes) {
    return parse_ibt_bytes(IbtBytes(std::move(bytes)), {});
}

Result<IbtFile, IbtError> parse_ibt_copy(ByteView bytes) {
    // At least one byte is allocated so that empty input still gets an allocation; the FileBytes
    // length stays 0 in that case.
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    return parse_ibt(FileBytes(std::move(data), bytes.size()));
}

// Only open_ibt sets file.path. parse_ibt passes an empty path, so its Io errors carry an empty
// path.
Result<IbtFile, IbtError> open_ibt(const std::filesystem::path& path) {
    auto opened = open_regular_file(path);
    if (!opened) return Err{IbtError::Io{path, opened.error()}};
    auto file = parse_ibt_bytes(IbtBytes(std::move(opened).value()), path);
    if (!file) return file;
    file->path = path;
    return file;
}

}  // namespace qel
