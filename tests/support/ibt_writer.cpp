/*
 * Builds recording files in memory for tests: channels are declared first, records are then
 * appended to one growing buffer, and build joins the main header, channel headers, session info
 * and records into a single byte image. The first record call freezes the record length, so no
 * channel may be added after it. layout places each region right after the one before it unless
 * the caller set its position. Header fields the caller left unset are filled from the real counts
 * and offsets. write_file streams the prefix and then the records, or builds the whole image when
 * regions overlap.
 */
#include "support/ibt_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/path_text.h"

namespace qel {

// put copies native words with memcpy, so the file is little-endian only because the host is.
static_assert(std::endian::native == std::endian::little, "the writer stores native words");

namespace {

// Header fields take bytes 0..111 and the disk sub-header 112..143, as write_prefix lays them out.
constexpr std::uint64_t k_main_header_len = 144;  // main header plus disk sub-header
// Type, offset, count, count_as_time byte, then name at 16, description at 48 and unit at 112.
constexpr std::uint64_t k_var_header_len = 144;

// No bounds check: the caller sizes `out` to hold every write.
template <class T>
void put(std::vector<std::uint8_t>& out, std::uint64_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof value);
}

// At most `field` bytes are copied and no terminator is added; shorter texts end with the buffer's
// zero bytes.
void put_text(std::vector<std::uint8_t>& out, std::uint64_t at, const std::string& text,
              std::size_t field) {
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), field));
}

// Computed in 64 bits and with a negative count taken as 0; a float channel with count 3 at offset
// 8 ends at 20.
std::int64_t channel_end(const IbtChannelDef& def, std::int32_t offset) {
    return std::int64_t{offset} +
           std::int64_t{std::max(def.count, 0)} * std::int64_t{ibt_type_size(def.type)};
}

// Truncating conversion of a double to a 64-bit integer; non-finite and
// out-of-range values give 0 (tests choose values in range on purpose).
std::int64_t to_i64(double v) {
    // 9.2e18 lies just below the int64 limit, so the cast below cannot overflow.
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
    return static_cast<std::int64_t>(v);
}

}  // namespace

// Each code other than char, bool and double, unknown ones included, counts as 4 bytes.
std::uint32_t ibt_type_size(std::int32_t type_code) {
    switch (type_code) {
        case ibt_type::k_char:
        case ibt_type::k_bool: return 1;
        case ibt_type::k_double: return 8;
        default: return 4;
    }
}

struct IbtWriter::Layout {
    std::uint64_t var_at = 0;
    std::uint64_t si_at = 0;
    std::uint64_t rec_at = 0;
    std::uint64_t prefix_end = 0;  // end of everything before the record area
    std::uint64_t total = 0;
};

// An automatic offset follows the furthest channel end, not the last channel's: with ends 12 and 4
// the new channel starts at 12. An explicit offset may overlap others.
IbtChannelId IbtWriter::add_channel(IbtChannelDef def) {
    if (frozen_) throw std::logic_error("IbtWriter: channel declared after the first record");
    std::int32_t offset;
    if (def.offset) {
        offset = *def.offset;
    } else {
        std::int64_t cursor = 0;
        for (std::size_t i = 0; i < channels_.size(); ++i)
            cursor = std::max(cursor, channel_end(channels_[i], offsets_[i]));
        offset = static_cast<std::int32_t>(cursor);
    }
    channels_.push_back(std::move(def));
    offsets_.push_back(offset);
    return IbtChannelId{static_cast<std::uint32_t>(channels_.size() - 1)};
}

// Before freezing, an explicit buf_len wins, with negative values giving 0. Otherwise the length
// is the furthest channel end, at least 1 and capped at INT32_MAX.
std::uint32_t IbtWriter::record_len() const {
    if (frozen_) return record_len_;
    if (header_.buf_len) return static_cast<std::uint32_t>(std::max(*header_.buf_len, 0));
    std::int64_t end = 1;
    for (std::size_t i = 0; i < channels_.size(); ++i)
        end = std::max(end, channel_end(channels_[i], offsets_[i]));
    return static_cast<std::uint32_t>(std::min<std::int64_t>(end, INT32_MAX));
}

void IbtWriter::freeze() {
    if (frozen_) return;
    // record_len is read before frozen_ is set; the other order would return the unset
    // record_len_.
    record_len_ = record_len();
    frozen_ = true;
}

void IbtWriter::reserve_records(std::uint64_t n) {
    freeze();
    // Only capacity is reserved; record_count is unchanged.
    records_.reserve(records_.size() + n * record_len_);
}

void IbtWriter::add_record() {
    freeze();
    // The new zero-filled record becomes the one that set writes into.
    current_ = records_.size();
    has_current_ = true;
    records_.resize(records_.size() + record_len_);
}

void IbtWriter::add_record_copy() {
    freeze();
    std::uint64_t start = records_.size();
    records_.resize(records_.size() + record_len_);
    // Starts from the previous record, so callers set only values that change; with no earlier
    // record it stays zero.
    if (has_current_) std::memcpy(records_.data() + start, records_.data() + current_, record_len_);
    current_ = start;
    has_current_ = true;
}

void IbtWriter::append_raw(std::string_view bytes) {
    freeze();
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    // Current becomes the last complete record and trailing partial bytes are skipped: with length
    // 100 and 250 bytes, current is at 100.
    if (record_len_ > 0 && records_.size() >= record_len_) {
        current_ = (records_.size() / record_len_ - 1) * record_len_;
        has_current_ = true;
    }
}

void IbtWriter::append_raw(const std::vector<std::uint8_t>& bytes) {
    append_raw(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void IbtWriter::write_at(IbtChannelId ch, std::uint32_t element, const void* src, std::size_t n) {
    // Writes before any record, or falling outside the record, are dropped silently.
    if (!has_current_) return;
    std::int64_t pos = std::int64_t{offsets_[ch.index]} +
                       std::int64_t{element} * ibt_type_size(channels_[ch.index].type);
    if (pos < 0 || pos + static_cast<std::int64_t>(n) > std::int64_t{record_len_}) return;
    std::memcpy(records_.data() + current_ + pos, src, n);
}

void IbtWriter::set(IbtChannelId ch, double value, std::uint32_t element) {
    // char keeps the low byte (300 gives 44), bitfield and other codes keep the low 32 bits (3e9
    // turns negative as int), and float rounds to f32. NaN gives 0 in every integer type.
    switch (channels_[ch.index].type) {
        case ibt_type::k_char: {
            auto v = static_cast<std::uint8_t>(to_i64(value));
            write_at(ch, element, &v, 1);
            break;
        }
        case ibt_type::k_bool: {
            std::uint8_t v = value != 0.0 ? 1 : 0;
            write_at(ch, element, &v, 1);
            break;
        }
        case ibt_type::k_bitfield: {
            auto v = static_cast<std::uint32_t>(to_i64(value));
            write_at(ch, element, &v, 4);
            break;
        }
        case ibt_type::k_float: {
            auto v = static_cast<float>(value);
            write_at(ch, element, &v, 4);
            break;
        }
        case ibt_type::k_double: write_at(ch, element, &value, 8); break;
        default: {
            auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(to_i64(value)));
            write_at(ch, element, &v, 4);
            break;
        }
    }
}

// Whole records only; before freezing this follows the current channel layout.
std::uint64_t IbtWriter::record_count() const {
    std::uint32_t len = record_len();
    return len == 0 ? 0 : records_.size() / len;
}

IbtWriter::Layout IbtWriter::layout() const {
    Layout l;
    // Example: 20 channels put headers at 144..3023; 500 bytes of session info then end at 3524,
    // where records begin.
    l.var_at = var_headers_at.value_or(k_main_header_len);
    std::uint64_t var_end = l.var_at + k_var_header_len * channels_.size();
    l.si_at = session_info_at.value_or(var_end);
    std::uint64_t si_end = l.si_at + session_info_.size();
    l.rec_at = records_at.value_or(si_end);
    // A record area placed inside the prefix makes total smaller than the sum of the regions, and
    // the regions overlap.
    l.prefix_end = std::max({k_main_header_len, var_end, si_end});
    l.total = std::max(l.prefix_end, l.rec_at + records_.size());
    return l;
}

namespace {

// Writes everything but the record area into `out` (sized by the caller).
void write_prefix(std::vector<std::uint8_t>& out, const IbtWriter& w, std::uint64_t var_at,
                  std::uint64_t si_at, std::uint64_t rec_at) {
    const IbtHeaderFields& h = w.header();
    const IbtDiskFields& d = w.disk();
    const auto& chans = w.channels();
    put<std::int32_t>(out, 0, h.version);
    put<std::int32_t>(out, 4, h.status);
    put<std::int32_t>(out, 8, h.tick_rate);
    put<std::int32_t>(out, 12, h.session_info_update);
    // Each word takes the caller's override if set, so tests can write headers that contradict the
    // contents.
    put<std::int32_t>(
        out, 16, h.session_info_len.value_or(static_cast<std::int32_t>(w.session_info().size())));
    put<std::int32_t>(out, 20, h.session_info_offset.value_or(static_cast<std::int32_t>(si_at)));
    put<std::int32_t>(out, 24, h.num_vars.value_or(static_cast<std::int32_t>(chans.size())));
    put<std::int32_t>(out, 28, h.var_header_offset.value_or(static_cast<std::int32_t>(var_at)));
    put<std::int32_t>(out, 32, h.num_buf.value_or(1));
    put<std::int32_t>(out, 36, h.buf_len.value_or(static_cast<std::int32_t>(w.record_len())));
    // Unset buffers: only the first points at the records with tick count 1; the other three stay
    // zero.
    std::array<IbtVarBufDef, 4> bufs{};
    if (h.var_bufs) {
        bufs = *h.var_bufs;
    } else {
        bufs[0] = {1, static_cast<std::int32_t>(rec_at)};
    }
    for (std::size_t k = 0; k < 4; ++k) {
        put<std::int32_t>(out, 48 + 16 * k, bufs[k].tick_count);
        put<std::int32_t>(out, 52 + 16 * k, bufs[k].buf_offset);
    }
    put<std::int64_t>(out, 112, d.start_unix);
    put<double>(out, 120, d.session_start_time_s);
    put<double>(out, 128, d.session_end_time_s);
    put<std::int32_t>(out, 136, d.lap_count);
    put<std::int32_t>(out, 140,
                      d.record_count.value_or(static_cast<std::int32_t>(w.record_count())));

    for (std::size_t i = 0; i < chans.size(); ++i) {
        const IbtChannelDef& c = chans[i];
        std::uint64_t at = var_at + k_var_header_len * i;
        put<std::int32_t>(out, at + 0, c.type);
        put<std::int32_t>(out, at + 4,
                          w.channel_offset(IbtChannelId{static_cast<std::uint32_t>(i)}));
        put<std::int32_t>(out, at + 8, c.count);
        put<std::uint8_t>(out, at + 12, c.count_as_time);
        put_text(out, at + 16, c.name, 32);
        put_text(out, at + 48, c.desc, 64);
        put_text(out, at + 112, c.unit, 32);
    }
    // Session info is written after the headers, so it overwrites them where its position
    // overlaps.
    std::memcpy(out.data() + si_at, w.session_info().data(), w.session_info().size());
}

}  // namespace

std::vector<std::uint8_t> IbtWriter::build() const {
    Layout l = layout();
    std::vector<std::uint8_t> out(l.total, 0);
    write_prefix(out, *this, l.var_at, l.si_at, l.rec_at);
    // Records are copied last, so their bytes win wherever they overlap the prefix.
    if (!records_.empty()) std::memcpy(out.data() + l.rec_at, records_.data(), records_.size());
    return out;
}

void write_bytes_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Failure shows only in the stream state after close, and is reported with the path in UTF-8.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path_to_utf8(path));
}

void IbtWriter::write_file(const std::filesystem::path& path) const {
    Layout l = layout();
    // Streaming would put the records after the prefix rather than over it, so the overlapping
    // case goes through build.
    if (l.rec_at < l.prefix_end) {  // records overlap the other regions
        write_bytes_file(path, build());
        return;
    }
    // Sized to rec_at, which is at least prefix_end here, so every prefix write fits and any gap
    // before the records stays zero.
    std::vector<std::uint8_t> prefix(l.rec_at, 0);
    write_prefix(prefix, *this, l.var_at, l.si_at, l.rec_at);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(prefix.data()),
            static_cast<std::streamsize>(prefix.size()));
    f.write(reinterpret_cast<const char*>(records_.data()),
            static_cast<std::streamsize>(records_.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path_to_utf8(path));
}

TempDir::TempDir() {
    // A random name, taken only when create_directory made the folder: a
    // folder of that name already there (another test program's) is
    // never reused.
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    constexpr char k_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A taken name makes create_directory return false with no error, so another name is tried;
    // any real error throws at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "qel-test-";
        for (int i = 0; i < 10; ++i) name += k_letters[random() % (sizeof k_letters - 1)];
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = base / name;
            return;
        }
        if (ec) throw std::runtime_error("cannot create a folder in " + base.string());
    }
    throw std::runtime_error("no free temporary folder name in " + base.string());
}

// Errors are ignored so the destructor never throws; an empty path from a failed constructor never
// reaches here.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace qel
