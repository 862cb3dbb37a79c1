#include "library/lap_file.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <variant>

#include <zlib.h>

#include "library/session_check.h"
#include "model/json_writer.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

// Values are copied between memory and the file as they lie in memory.
static_assert(std::endian::native == std::endian::little,
              "the lap file codec assumes a little-endian host");

namespace {

constexpr std::uint8_t k_signature[8] = {'Q', 'E', 'L', 'L', 'A', 'P', 0, 0};
constexpr std::uint32_t k_container_version = 1;
constexpr std::uint32_t k_header_version = 1;
constexpr std::size_t k_prefix_len = 16;  // signature, version, header length
constexpr std::size_t k_trailer_len = 4;

std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store_u32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

// ---- Messages ------------------------------------------------------------

Bilingual too_short(std::uint64_t length) {
    const std::string n = std::to_string(length);
    return {"the file is too short: " + n + " B", "plik jest za krótki: " + n + " B"};
}

Bilingual unsupported_version(std::uint32_t version) {
    const std::string v = std::to_string(version);
    const std::string s = std::to_string(k_container_version);
    return {"unsupported format version " + v + " (supported " + s + ")",
            "nieobsługiwana wersja formatu " + v + " (obsługiwana " + s + ")"};
}

Bilingual checksum_mismatch(std::uint32_t stored, std::uint32_t computed) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(stored));
    const std::string in_file = buf;
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(computed));
    const std::string ours = buf;
    return {"checksum mismatch (in the file " + in_file + ", computed " + ours + ")",
            "niezgodna suma kontrolna (w pliku " + in_file + ", obliczona " + ours + ")"};
}

Bilingual header_too_long(std::uint64_t length) {
    const std::string n = std::to_string(length);
    return {"the header is too long: " + n + " B", "nagłówek jest za długi: " + n + " B"};
}

Bilingual invalid_header(const JsonError& error) {
    const std::string text = error.display();
    return {"invalid header: " + text, "nieprawidłowy nagłówek: " + text};
}

Bilingual header_version(std::uint32_t version) {
    const std::string v = std::to_string(version);
    const std::string s = std::to_string(k_header_version);
    return {"the header declares version " + v + " (supported " + s + ")",
            "nagłówek deklaruje wersję " + v + " (obsługiwana " + s + ")"};
}

Bilingual unknown_encoding(std::string_view column, std::uint8_t byte) {
    const std::string c(column);
    const std::string b = std::to_string(byte);
    return {"column " + c + ": unknown encoding " + b,
            "kolumna " + c + ": nieznane kodowanie " + b};
}

Bilingual encoding_mismatch(std::string_view column, ColumnEncoding encoding) {
    const std::string c(column);
    const std::string e(column_encoding_name(encoding));
    return {"column " + c + ": encoding " + e + " does not match the column type",
            "kolumna " + c + ": kodowanie " + e + " nie pasuje do typu kolumny"};
}

Bilingual too_many_samples(std::string_view column) {
    const std::string c(column);
    return {"column " + c + ": too many samples", "kolumna " + c + ": za dużo próbek"};
}

Bilingual extra_bytes(std::uint64_t count) {
    const std::string n = std::to_string(count);
    return {n + " extra bytes remain after the columns",
            "za kolumnami zostało " + n + " nadmiarowych bajtów"};
}

// The dash is U+2013.
Bilingual lap_range(const LapRecord& lap, std::uint64_t sample_count) {
    const std::string first = std::to_string(lap.first_sample);
    const std::string last = std::to_string(lap.last_sample);
    const std::string n = std::to_string(sample_count);
    return {"the lap range " + first + "\u2013" + last + " exceeds the slice of " + n + " samples",
            "zakres okrążenia " + first + "\u2013" + last + " wykracza poza wycinek o " + n +
                " próbkach"};
}

bool lap_range_ok(const LapRecord& lap, std::uint64_t sample_count) {
    return lap.first_sample <= lap.last_sample && lap.last_sample < sample_count;
}

// The JSON writer's message is English in both texts.
Bilingual cannot_write_header(const std::string& why) {
    return {"cannot write the header: " + why, "nie można zapisać nagłówka: " + why};
}

// ---- Reading ---------------------------------------------------------------

// Why a read stopped: the file's own fault (a message of the format) or the
// system's (a read failure, or no memory for what the file holds).
using LapFailure = std::variant<Bilingual, OsError>;

// Where the reader takes a file's bytes from. `read` gives exactly n bytes at
// `offset` (the caller stays within `length()`), valid until the next read.
class LapSource {
public:
    virtual std::uint64_t length() const = 0;
    virtual Result<const std::uint8_t*, LapFailure> read(std::uint64_t offset, std::size_t n) = 0;

protected:
    ~LapSource() = default;
};

// The whole file in memory.
class MemorySource final : public LapSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t length() const override { return bytes_.size(); }
    Result<const std::uint8_t*, LapFailure> read(std::uint64_t offset, std::size_t) override {
        return bytes_.data() + offset;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// An open file, read part by part with positioned reads into one buffer, so
// that no more of it is held than the part asked for.
class FileSource final : public LapSource {
public:
    explicit FileSource(const ReadOnlyFile& file) : file_(file) {}
    std::uint64_t length() const override { return file_.size(); }
    Result<const std::uint8_t*, LapFailure> read(std::uint64_t offset, std::size_t n) override {
        if (buffer_.size() < n) {
            buffer_ = {};
            buffer_.resize(n);
        }
        auto got = file_.read_at(offset, std::span<std::uint8_t>(buffer_.data(), n));
        if (!got) return Err{LapFailure{got.error()}};
        // The file shrank since it was opened: it ends where the read did.
        if (*got < n) return Err{LapFailure{too_short(offset + *got)}};
        return buffer_.data();
    }

private:
    const ReadOnlyFile& file_;
    std::vector<std::uint8_t> buffer_;
};

// The most bytes after the point where the content's checks stopped that are
// read only to complete the CRC (as many as the largest header). A file with
// more of them is judged without its checksum, by the failure that stopped
// the checks or, after whole columns, by the count of extra bytes: so a file
// is never read much beyond what its header describes.
constexpr std::uint64_t k_unread_crc_max = k_lap_header_max;

// Walks the content of a file, [position, end); the trailer lies beyond end.
// Every byte taken is read from the source in file order and added to the
// running CRC, which `finish_crc` completes over the bytes not taken.
class LapCursor {
public:
    LapCursor(LapSource& source, std::uint64_t position, std::uint64_t end, std::uint32_t crc)
        : source_(source), position_(position), end_(end), crc_(crc) {}

    // The next n bytes, or "the file is too short (<context>)".
    Result<const std::uint8_t*, LapFailure> take(std::uint64_t n, std::string_view context_en,
                                                 std::string_view context_pl) {
        if (n > end_ - position_) {
            return Err{
                LapFailure{Bilingual{"the file is too short (" + std::string(context_en) + ")",
                                     "plik jest za krótki (" + std::string(context_pl) + ")"}}};
        }
        auto p = source_.read(position_, static_cast<std::size_t>(n));
        if (!p) return p;
        // zlib restarts the CRC for a null buffer, even of length 0.
        if (n > 0)
            crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, *p, static_cast<std::size_t>(n)));
        position_ += n;
        return *p;
    }

    Result<std::uint32_t, LapFailure> read_u32(std::string_view context_en,
                                               std::string_view context_pl) {
        auto p = take(4, context_en, context_pl);
        if (!p) return Err{std::move(p).error()};
        return load_u32(*p);
    }

    std::uint64_t remaining() const { return end_ - position_; }

    // The CRC of every byte before the trailer: the bytes taken and, read
    // in bounded steps, the ones after them; none when more than
    // `k_unread_crc_max` bytes were not taken (they are not read then).
    Result<std::optional<std::uint32_t>, LapFailure> finish_crc() {
        if (end_ - position_ > k_unread_crc_max) return std::optional<std::uint32_t>{};
        constexpr std::uint64_t k_step = 1 << 20;
        while (position_ < end_) {
            const auto n = static_cast<std::size_t>(std::min(k_step, end_ - position_));
            auto p = source_.read(position_, n);
            if (!p) return Err{std::move(p).error()};
            crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, *p, n));
            position_ += n;
        }
        return std::optional<std::uint32_t>{crc_};
    }

private:
    LapSource& source_;
    std::uint64_t position_;
    std::uint64_t end_;
    std::uint32_t crc_;
};

void decode_f64_column(const std::uint8_t* p, std::size_t n, std::vector<double>& out) {
    out.resize(n);
    if (n) std::memcpy(out.data(), p, n * sizeof(double));
}

void decode_f32_column(const std::uint8_t* p, std::size_t n, std::vector<double>& out) {
    out.resize(n);
    double* o = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        float f;
        std::memcpy(&f, p + i * sizeof f, sizeof f);
        o[i] = static_cast<double>(f);
    }
}

void decode_i32_column(const std::uint8_t* p, std::size_t n, std::vector<std::int32_t>& out) {
    out.resize(n);
    if (n) std::memcpy(out.data(), p, n * sizeof(std::int32_t));
}

void decode_bool_column(const std::uint8_t* p, std::size_t n, std::vector<bool>& out) {
    out.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0) out[i] = true;
    }
}

void decode_surface_column(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out) {
    out.resize(n);
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = surface_from_file(p[i]);
}

// Reads the twenty columns of `sample_count` values each into `table`.
Result<void, LapFailure> read_lap_columns(LapCursor& cursor, std::uint64_t sample_count,
                                          SampleTable& table) {
    std::optional<LapFailure> failure;
    std::size_t index = 0;
    for_each_column(table, [&](const char*, auto& column) {
        const LapColumn& spec = lap_columns[index++];
        if (failure) return;
        auto byte = cursor.take(1, spec.name, spec.name);
        if (!byte) {
            failure = std::move(byte).error();
            return;
        }
        const std::uint8_t code = **byte;
        if (code >= k_column_encoding_count) {
            failure = LapFailure{unknown_encoding(spec.name, code)};
            return;
        }
        const auto encoding = static_cast<ColumnEncoding>(code);
        if (!encoding_allowed(spec.kind, encoding)) {
            failure = LapFailure{encoding_mismatch(spec.name, encoding)};
            return;
        }
        std::uint64_t size = 0;
        if (__builtin_mul_overflow(sample_count, column_encoding_width(encoding), &size)) {
            failure = LapFailure{too_many_samples(spec.name)};
            return;
        }
        auto values = cursor.take(size, spec.name, spec.name);
        if (!values) {
            failure = std::move(values).error();
            return;
        }
        // The bytes were read, so sample_count is at most the file's size.
        const auto n = static_cast<std::size_t>(sample_count);
        using Elem = typename std::decay_t<decltype(column)>::value_type;
        if constexpr (std::is_same_v<Elem, double>) {
            if (encoding == ColumnEncoding::F64)
                decode_f64_column(*values, n, column);
            else
                decode_f32_column(*values, n, column);
        } else if constexpr (std::is_same_v<Elem, std::int32_t>) {
            decode_i32_column(*values, n, column);
        } else if constexpr (std::is_same_v<Elem, bool>) {
            decode_bool_column(*values, n, column);
        } else {
            decode_surface_column(*values, n, column);
        }
    });
    if (failure) return Err{std::move(*failure)};
    return Ok{};
}

// ---- Writing ---------------------------------------------------------------

template <class Elem>
std::uint8_t* write_column(std::uint8_t* p, const std::vector<Elem>& column, std::size_t n,
                           ColumnEncoding encoding) {
    *p++ = static_cast<std::uint8_t>(encoding);
    if constexpr (std::is_same_v<Elem, double>) {
        if (encoding == ColumnEncoding::F64) {
            if (n) std::memcpy(p, column.data(), n * sizeof(double));
            return p + n * sizeof(double);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const float f = static_cast<float>(column[i]);
            std::memcpy(p + i * sizeof f, &f, sizeof f);
        }
        return p + n * sizeof(float);
    } else if constexpr (std::is_same_v<Elem, std::int32_t>) {
        if (n) std::memcpy(p, column.data(), n * sizeof(std::int32_t));
        return p + n * sizeof(std::int32_t);
    } else if constexpr (std::is_same_v<Elem, bool>) {
        for (std::size_t i = 0; i < n; ++i) p[i] = column[i] ? 1 : 0;
        return p + n;
    } else {
        for (std::size_t i = 0; i < n; ++i) p[i] = surface_to_file(column[i]);
        return p + n;
    }
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(::crc32_z(0, bytes.data(), bytes.size()));
}

Result<std::vector<std::uint8_t>, Bilingual> encode_lap_file(const LapFile& lap_file) {
    // A non-finite session number would be written as null and not read back.
    if (auto finite = check_session_finite(lap_file.session); !finite) {
        const Bilingual& why = finite.error();
        return Err{Bilingual{"session header: " + why.en, "nagłówek sesji: " + why.pl}};
    }
    const std::uint64_t n = sample_table_len(lap_file.samples);

    // The header as compact JSON.
    if (!path_utf8(lap_file.source.path))
        return Err{cannot_write_header("path contains invalid UTF-8 characters")};
    const LapFileHeader header{k_header_version,
                               lap_file.id,
                               lap_file.source,
                               lap_file.session,
                               lap_file.lap,
                               lap_file.slice_start,
                               n,
                               lap_file.samples.missing_channels};
    std::string json;
    JsonWriter writer(json, JsonStyle::Compact);
    write_lap_file_header_json(writer, header);
    if (writer.failure()) return Err{cannot_write_header(*writer.failure())};
    if (json.size() > k_lap_header_max)
        return Err{Bilingual{"the header is too long", "nagłówek jest za długi"}};
    // A lap outside its samples fails the reader's range check: never write it.
    if (!lap_range_ok(lap_file.lap, n)) return Err{lap_range(lap_file.lap, n)};

    // The exact size from the encodings chosen.
    const auto encodings = column_encodings(lap_file.samples);
    std::size_t size = k_prefix_len + json.size() + k_trailer_len;
    for (const auto& [name, encoding] : encodings) size += 1 + n * column_encoding_width(encoding);

    std::vector<std::uint8_t> out(size);
    std::uint8_t* p = out.data();
    std::memcpy(p, k_signature, sizeof k_signature);
    store_u32(p + 8, k_container_version);
    store_u32(p + 12, static_cast<std::uint32_t>(json.size()));
    std::memcpy(p + k_prefix_len, json.data(), json.size());
    p += k_prefix_len + json.size();
    std::size_t index = 0;
    for_each_column(lap_file.samples, [&](const char*, const auto& column) {
        p = write_column(p, column, n, encodings[index++].second);
    });
    store_u32(p, crc32(std::span<const std::uint8_t>(out.data(), size - k_trailer_len)));
    return out;
}

namespace {

// Every check of the format, in its order, over a source. The checksum comes
// before anything inside is trusted, yet it covers the whole file; so the
// content is taken first, as far as the header and the encoding bytes say,
// with the first failure of those steps held back, and the bytes not taken
// only run through the CRC in bounded steps (up to `k_unread_crc_max` of
// them). A file is thus never held whole, and a wrong signature or version
// is known from its first 12 bytes.
Result<LapFile, LapFailure> parse_lap_source(LapSource& source) {
    const std::uint64_t length = source.length();
    if (length < 8) return Err{LapFailure{too_short(length)}};
    std::uint8_t prefix[k_prefix_len];
    {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, k_prefix_len));
        auto head = source.read(0, n);
        if (!head) return Err{std::move(head).error()};
        std::memcpy(prefix, *head, n);
    }
    if (std::memcmp(prefix, k_signature, sizeof k_signature) != 0) {
        return Err{LapFailure{Bilingual{"no QELLAP signature at the start of the file",
                                        "brak sygnatury QELLAP na początku pliku"}}};
    }
    if (length < 12) return Err{LapFailure{too_short(length)}};
    if (const std::uint32_t v = load_u32(prefix + 8); v != k_container_version)
        return Err{LapFailure{unsupported_version(v)}};
    if (length < 20) return Err{LapFailure{too_short(length)}};
    std::uint32_t stored = 0;
    {
        auto trailer = source.read(length - k_trailer_len, k_trailer_len);
        if (!trailer) return Err{std::move(trailer).error()};
        stored = load_u32(*trailer);
    }

    // The content, its failure held back until the checksum is known.
    LapCursor cursor(source, 12, length - k_trailer_len,
                     static_cast<std::uint32_t>(::crc32_z(0, prefix, 12)));
    LapFile out;
    std::optional<LapFailure> failure;
    auto read_content = [&]() -> Result<void, LapFailure> {
        auto header_len = cursor.read_u32("header length", "długość nagłówka");
        if (!header_len) return Err{std::move(header_len).error()};
        if (*header_len > k_lap_header_max) return Err{LapFailure{header_too_long(*header_len)}};
        auto header_bytes = cursor.take(*header_len, "header", "nagłówek");
        if (!header_bytes) return Err{std::move(header_bytes).error()};
        auto header = parse_lap_file_header(
            std::string_view(reinterpret_cast<const char*>(*header_bytes), *header_len));
        if (!header && header.error().out_of_memory) return Err{LapFailure{OsError::no_memory()}};
        if (!header) return Err{LapFailure{invalid_header(header.error())}};
        if (header->format_version != k_header_version)
            return Err{LapFailure{header_version(header->format_version)}};

        if (auto columns = read_lap_columns(cursor, header->sample_count, out.samples); !columns)
            return columns;
        if (cursor.remaining() != 0) return Err{LapFailure{extra_bytes(cursor.remaining())}};
        out.samples.missing_channels = std::move(header->missing_channels);
        if (!lap_range_ok(header->lap, header->sample_count))
            return Err{LapFailure{lap_range(header->lap, header->sample_count)}};

        out.session = std::move(header->session);
        out.lap = header->lap;
        out.id = std::move(header->id);
        out.source = std::move(header->source);
        out.slice_start = header->slice_start;
        return Ok{};
    };
    if (auto content = read_content(); !content) {
        // The system's failures end the read at once; the file's wait.
        if (std::holds_alternative<OsError>(content.error()))
            return Err{std::move(content).error()};
        failure = std::move(content).error();
    }

    // Nothing inside is trusted before the checksum matches.
    auto computed = cursor.finish_crc();
    if (!computed) return Err{std::move(computed).error()};
    if (*computed && stored != **computed)
        return Err{LapFailure{checksum_mismatch(stored, **computed)}};
    if (failure) return Err{std::move(*failure)};
    return out;
}

// The header when the file has the signature, container version 1, a header
// length within the limit and within the file, and a readable header; only
// the first 16 + H bytes are read.
std::optional<LapFileHeader> lenient_header(LapSource& source) {
    const std::uint64_t length = source.length();
    if (length < 8) return std::nullopt;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, k_prefix_len));
    auto head = source.read(0, n);
    if (!head) return std::nullopt;
    std::uint8_t prefix[k_prefix_len];
    std::memcpy(prefix, *head, n);
    if (std::memcmp(prefix, k_signature, sizeof k_signature) != 0) return std::nullopt;
    if (length < 12 || load_u32(prefix + 8) != k_container_version) return std::nullopt;
    if (length < k_prefix_len) return std::nullopt;
    const std::uint32_t header_len = load_u32(prefix + 12);
    if (header_len > k_lap_header_max || header_len > length - k_prefix_len) return std::nullopt;
    auto bytes = source.read(k_prefix_len, header_len);
    if (!bytes) return std::nullopt;
    auto header =
        parse_lap_file_header(std::string_view(reinterpret_cast<const char*>(*bytes), header_len));
    if (!header) return std::nullopt;
    return std::move(*header);
}

// A failure of the system in the reader's own terms (in-memory parsing
// fails this way only for want of memory).
Bilingual failure_texts(LapFailure failure) {
    if (const OsError* os = std::get_if<OsError>(&failure))
        return {os->message_in(Language::En), os->message_in(Language::Pl)};
    return std::get<Bilingual>(std::move(failure));
}

}  // namespace

Result<LapFile, Bilingual> parse_lap_file(std::span<const std::uint8_t> bytes) {
    try {
        MemorySource source(bytes);
        auto lap_file = parse_lap_source(source);
        if (!lap_file) return Err{failure_texts(std::move(lap_file).error())};
        return std::move(*lap_file);
    } catch (const std::bad_alloc&) {
        return Err{failure_texts(OsError::no_memory())};
    }
}

Result<LapFile, LibraryError> read_lap_file(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return Err{LibraryError::Read{path, std::move(file).error()}};
    try {
        FileSource source(*file);
        auto lap_file = parse_lap_source(source);
        if (lap_file) return std::move(*lap_file);
        if (OsError* os = std::get_if<OsError>(&lap_file.error()))
            return Err{LibraryError::Read{path, std::move(*os)}};
        return Err{LibraryError::CorruptLapFile{path, std::get<Bilingual>(lap_file.error())}};
    } catch (const std::bad_alloc&) {
        // The samples the file holds do not fit in the memory at hand.
        return Err{LibraryError::Read{path, OsError::no_memory()}};
    }
}

std::optional<LapFileHeader> parse_lap_header_lenient(std::span<const std::uint8_t> bytes) {
    try {
        MemorySource source(bytes);
        return lenient_header(source);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<LapFileHeader> read_lap_header(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return std::nullopt;
    try {
        FileSource source(*file);
        return lenient_header(source);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace qel
