#include "library/lap_file.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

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

// Walks the content of a file, [position, end); the trailer lies beyond end.
class LapCursor {
public:
    LapCursor(const std::uint8_t* data, std::size_t position, std::size_t end)
        : data_(data), position_(position), end_(end) {}

    // The next n bytes, or "the file is too short (<context>)".
    Result<const std::uint8_t*, Bilingual> take(std::uint64_t n, std::string_view context_en,
                                                std::string_view context_pl) {
        if (n > end_ - position_) {
            return Err{Bilingual{"the file is too short (" + std::string(context_en) + ")",
                                 "plik jest za krótki (" + std::string(context_pl) + ")"}};
        }
        const std::uint8_t* p = data_ + position_;
        position_ += static_cast<std::size_t>(n);
        return p;
    }

    Result<std::uint32_t, Bilingual> read_u32(std::string_view context_en,
                                              std::string_view context_pl) {
        auto p = take(4, context_en, context_pl);
        if (!p) return Err{std::move(p).error()};
        return load_u32(*p);
    }

    std::size_t remaining() const { return end_ - position_; }

private:
    const std::uint8_t* data_;
    std::size_t position_;
    std::size_t end_;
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
Result<void, Bilingual> read_lap_columns(LapCursor& cursor, std::uint64_t sample_count,
                                         SampleTable& table) {
    std::optional<Bilingual> failure;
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
            failure = unknown_encoding(spec.name, code);
            return;
        }
        const auto encoding = static_cast<ColumnEncoding>(code);
        if (!encoding_allowed(spec.kind, encoding)) {
            failure = encoding_mismatch(spec.name, encoding);
            return;
        }
        std::uint64_t size = 0;
        if (__builtin_mul_overflow(sample_count, column_encoding_width(encoding), &size)) {
            failure = too_many_samples(spec.name);
            return;
        }
        auto values = cursor.take(size, spec.name, spec.name);
        if (!values) {
            failure = std::move(values).error();
            return;
        }
        // The bytes are present, so sample_count is at most the file's size.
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

Result<LapFile, Bilingual> parse_lap_file(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t length = bytes.size();
    if (length < 8) return Err{too_short(length)};
    if (std::memcmp(data, k_signature, sizeof k_signature) != 0) {
        return Err{Bilingual{"no QELLAP signature at the start of the file",
                             "brak sygnatury QELLAP na początku pliku"}};
    }
    if (length < 12) return Err{too_short(length)};
    if (const std::uint32_t v = load_u32(data + 8); v != k_container_version)
        return Err{unsupported_version(v)};
    if (length < 20) return Err{too_short(length)};
    // Nothing inside is trusted before the checksum matches.
    const std::uint32_t stored = load_u32(data + length - k_trailer_len);
    const std::uint32_t computed = crc32(bytes.first(length - k_trailer_len));
    if (stored != computed) return Err{checksum_mismatch(stored, computed)};

    LapCursor cursor(data, 12, length - k_trailer_len);
    auto header_len = cursor.read_u32("header length", "długość nagłówka");
    if (!header_len) return Err{std::move(header_len).error()};
    if (*header_len > k_lap_header_max) return Err{header_too_long(*header_len)};
    auto header_bytes = cursor.take(*header_len, "header", "nagłówek");
    if (!header_bytes) return Err{std::move(header_bytes).error()};
    auto header = parse_lap_file_header(
        std::string_view(reinterpret_cast<const char*>(*header_bytes), *header_len));
    if (!header) return Err{invalid_header(header.error())};
    if (header->format_version != k_header_version)
        return Err{header_version(header->format_version)};

    LapFile out;
    if (auto columns = read_lap_columns(cursor, header->sample_count, out.samples); !columns)
        return Err{std::move(columns).error()};
    if (cursor.remaining() != 0) return Err{extra_bytes(cursor.remaining())};
    out.samples.missing_channels = std::move(header->missing_channels);
    if (!lap_range_ok(header->lap, header->sample_count))
        return Err{lap_range(header->lap, header->sample_count)};

    out.session = std::move(header->session);
    out.lap = header->lap;
    out.id = std::move(header->id);
    out.source = std::move(header->source);
    out.slice_start = header->slice_start;
    return out;
}

Result<LapFile, LibraryError> read_lap_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return Err{LibraryError::Read{path, std::move(bytes).error()}};
    auto lap_file = parse_lap_file(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (!lap_file) return Err{LibraryError::CorruptLapFile{path, std::move(lap_file).error()}};
    return std::move(*lap_file);
}

std::optional<LapFileHeader> parse_lap_header_lenient(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t length = bytes.size();
    if (length < 8 || std::memcmp(data, k_signature, sizeof k_signature) != 0) return std::nullopt;
    if (length < 12 || load_u32(data + 8) != k_container_version) return std::nullopt;
    if (length < k_prefix_len) return std::nullopt;
    const std::uint32_t header_len = load_u32(data + 12);
    if (header_len > k_lap_header_max || header_len > length - k_prefix_len) return std::nullopt;
    auto header = parse_lap_file_header(
        std::string_view(reinterpret_cast<const char*>(data + k_prefix_len), header_len));
    if (!header) return std::nullopt;
    return std::move(*header);
}

std::optional<LapFileHeader> read_lap_header(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    return parse_lap_header_lenient(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
}

}  // namespace qel
