/*
 * Tests the QELLAP lap file: an 8-byte signature, a 32-bit format version at offset 8, the JSON
 * header's length at 12, the header from 16, then each column in turn as an encoding byte followed
 * by its values, and a CRC-32 trailer over everything before it. Helpers take encoded files apart
 * and put them back with a fresh trailer, so a test can change one part and still reach the checks
 * behind the checksum. The tests cover round trips, the writer's choice between binary32 and
 * binary64 for float columns, the order and texts of the reader's checks, the strict and lenient
 * readers by path, and random changes that must never crash the parser.
 */
#include "library/lap_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/lap_detection.h"
#include "analysis/memory_cap.h"
#include "library/lap_id.h"
#include "library/sample_slice.h"
#include "support/drive.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"
#include "telemetry/recording_reader.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double k_inf = std::numeric_limits<double>::infinity();

// A quiet NaN whose payload bits are not the canonical ones; a float column holding it is expected
// to be written as F64.
double nan_with_payload() { return std::bit_cast<double>(std::uint64_t{0x7FF8000000000123}); }

// Reads four bytes in the machine's byte order, as store_u32 writes them; at must leave four bytes
// in the buffer.
std::uint32_t load_u32(const Bytes& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void store_u32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Sets the trailer to the CRC of everything before it.
void fix_crc(Bytes& b) {
    store_u32(b, b.size() - 4, crc32(std::span<const std::uint8_t>(b.data(), b.size() - 4)));
}

// A file taken apart: the header text and the column bytes between it and
// the trailer; `assemble` puts them together with a matching trailer.
struct Parts {
    std::string header;
    Bytes body;
};
// Reads the header length at offset 12 and takes the body as what lies between the header and the
// last four bytes, so it expects a well-formed file such as the writer's output.
Parts split(const Bytes& file) {
    const std::uint32_t h = load_u32(file, 12);
    return {std::string(file.begin() + 16, file.begin() + 16 + h),
            Bytes(file.begin() + 16 + h, file.end() - 4)};
}
// Always writes version 1 and the true header length; a test that wants another version or length
// edits those bytes afterwards and calls fix_crc itself.
Bytes assemble(const std::string& header, const Bytes& body) {
    Bytes b(16 + header.size() + body.size() + 4);
    std::memcpy(b.data(), "QELLAP\0\0", 8);
    store_u32(b, 8, 1);
    store_u32(b, 12, static_cast<std::uint32_t>(header.size()));
    std::memcpy(b.data() + 16, header.data(), header.size());
    // An empty body has no data to copy from, so the copy is skipped.
    if (!body.empty()) std::memcpy(b.data() + 16 + header.size(), body.data(), body.size());
    fix_crc(b);
    return b;
}
// Replaces the first occurrence only; a missing pattern fails the current test but the text comes
// back unchanged, so the case goes on with the original header.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

SessionInfo sample_session() {
    SessionInfo s;
    s.track = {219, "okayama", "Okayama", "full", 3703.5, 34.9, 133.8, {0.0, 0.3, 0.7}};
    s.car = {"Mazda MX-5", "mx5 mx52016", 7300.0, 6, "baseline.sto"};
    s.driver_name = "Jan Kowalski";
    s.start_unix = 1709993159;
    s.tick_rate = 60;
    s.session_start_time_s = 12.5;
    s.session_end_time_s = 4000.25;
    s.session_id = 42;
    s.subsession_id = 4242;
    s.session_num = 2;
    s.event_type = "Test";
    s.category = "Road";
    s.sessions = {{0, "Offline Testing", "TESTING"}, {2, "Race", "RACE"}};
    s.car_id = 67;
    return s;
}

// n samples; encodings: session_time_s f64, lap_dist_m f32, speed_ms f64
// (a NaN with a payload), throttle f32 (0.5, -0.0, infinities, quiet NaN).
SampleTable sample_table(std::size_t n) {
    SampleTable t = new_sample_table(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double d = static_cast<double>(k);
        t.session_time_s[k] = 100.0 + 0.1 * d;
        t.lap[k] = 3;
        t.session_num[k] = 2;
        t.lap_dist_pct[k] = d / 7.0;
        t.lap_dist_m[k] = 0.5 * d;
        t.speed_ms[k] = 30.0 + d / 3.0;
        const double throttle[] = {0.5, -0.0, k_inf, -k_inf, canonical_nan(), 1.0};
        t.throttle[k] = throttle[k % 6];
        t.gear[k] = static_cast<std::int32_t>(k % 7) - 1;
        t.is_on_track[k] = k % 3 != 0;
        t.on_pit_road[k] = k % 4 == 0;
        t.track_surface[k] = static_cast<std::uint8_t>(k % 6);
        t.incident_count[k] = static_cast<std::int32_t>(k / 4);
        t.lap_last_lap_time_s[k] = k < n / 2 ? -1.0 : 91.25;
    }
    if (n > 2) t.speed_ms[2] = nan_with_payload();
    t.missing_channels = {"Lat", "Lon"};
    return t;
}

// For n > 1 the lap spans samples 1 to n - 2, one sample of margin on each side as the import
// cuts; with one sample or none both ends are 0.
LapFile sample_lap_file(std::size_t n) {
    LapFile f;
    f.session = sample_session();
    f.lap.number = 3;
    f.lap.occurrence = 1;
    f.lap.kind = LapKind::Full;
    f.lap.first_sample = n > 1 ? 1 : 0;
    f.lap.last_sample = n > 1 ? n - 2 : 0;
    f.lap.start_time_s = 100.1;
    f.lap.end_time_s = 191.35;
    f.lap.interpolated_time_s = 91.25;
    f.lap.flags = {1, 2};
    f.id = lap_id(f.session, f.lap);
    f.source = {"/home/jan/telemetry/mx5_okayama_2024-03-09_14-05-59.ibt", 123456789,
                1709993159000000001ULL, 5400};
    f.samples = sample_table(n);
    f.slice_start = 777;
    return f;
}

// Fails the current test on a writer error and returns an empty file, so the checks that follow
// fail rather than read past a missing result.
Bytes encode_ok(const LapFile& f) {
    auto r = encode_lap_file(f);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().en);
    return r.ok() ? std::move(*r) : Bytes{};
}

Result<LapFile, Bilingual> parse(const Bytes& b) {
    return parse_lap_file(std::span<const std::uint8_t>(b.data(), b.size()));
}

// Equal bit for bit, NaN payloads and signed zeros included.
void expect_same_samples(const SampleTable& expected, const SampleTable& actual) {
    EXPECT_EQ(expected.missing_channels, actual.missing_channels);
    // For each expected column the inner walk over the actual table counts columns and acts only
    // on the one at the same index; columns whose element types differ are not compared.
    const SampleTable* other = &actual;
    std::size_t index = 0;
    for_each_column(expected, [&](const char* name, const auto& column) {
        std::size_t jndex = 0;
        for_each_column(*other, [&](const char*, const auto& got) {
            if (jndex++ != index) return;
            using A = typename std::decay_t<decltype(column)>::value_type;
            using B = typename std::decay_t<decltype(got)>::value_type;
            if constexpr (std::is_same_v<A, B>) {
                ASSERT_EQ(column.size(), got.size()) << name;
                for (std::size_t k = 0; k < column.size(); ++k) {
                    if constexpr (std::is_same_v<A, double>) {
                        // Doubles are compared by bit pattern: == would fail on any NaN and would
                        // let 0.0 pass for -0.0.
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(column[k]),
                                  std::bit_cast<std::uint64_t>(got[k]))
                            << name << "[" << k << "]";
                    } else {
                        ASSERT_EQ(column[k], got[k]) << name << "[" << k << "]";
                    }
                }
            }
        });
        ++index;
    });
}

void expect_same_lap_file(const LapFile& expected, const LapFile& actual) {
    EXPECT_EQ(expected.session, actual.session);
    EXPECT_EQ(expected.lap, actual.lap);
    EXPECT_EQ(expected.id, actual.id);
    EXPECT_EQ(expected.source, actual.source);
    EXPECT_EQ(expected.slice_start, actual.slice_start);
    expect_same_samples(expected.samples, actual.samples);
}

// The header the lenient reader should return for f: format version 1 and the table's length as
// the sample count.
LapFileHeader header_of(const LapFile& f) {
    return {1,
            f.id,
            f.source,
            f.session,
            f.lap,
            f.slice_start,
            sample_table_len(f.samples),
            f.samples.missing_channels};
}

// Offset in the body of column `index` (its encoding byte).
std::size_t column_offset(const SampleTable& samples, std::size_t index) {
    const auto encodings = column_encodings(samples);
    const std::uint64_t n = sample_table_len(samples);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < index; ++i)
        offset += 1 + n * column_encoding_width(encodings[i].second);
    return offset;
}

// True when the trip through float gives back the same bits: 0.5 and the infinities do, 0.1 and a
// NaN with a payload do not.
bool survives_f32(double v) {
    return std::bit_cast<std::uint64_t>(v) ==
           std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(v)));
}

// ---- Round trips -----------------------------------------------------------

struct Recording {
    SessionInfo session;
    SampleTable samples;
    std::vector<LapRecord> laps;
};

// A generated recording (pit start, three full laps, a last unfinished lap)
// read back through the .ibt reader and lap detection, as the import does.
const Recording& generated_recording() {
    // Built once, on first use, and shared by the tests; the temporary directory goes when the
    // lambda ends, but the session and samples were already copied out. Throwing makes a reader
    // failure stop the test instead of leaving an empty recording.
    static const Recording recording = [] {
        TempDir dir;
        DriveSpec spec;
        spec.nan_position = {{150.0, 150.5}};
        write_drive_file(spec, dir / "mx5_2024-03-09_14-05-59.ibt");
        auto data = read_recording_in(Language::En, dir / "mx5_2024-03-09_14-05-59.ibt");
        if (!data) throw std::runtime_error("generated recording does not read");
        Recording r{data->session, data->samples, {}};
        r.laps = detect_laps(r.samples, LapDetectOptions{});
        return r;
    }();
    return recording;
}

TEST(LapFile, GeneratedLapsRoundTrip) {
    const Recording& rec = generated_recording();
    const std::uint64_t n = sample_table_len(rec.samples);
    // ASSERT ends the test if detection found fewer than four laps.
    ASSERT_GE(rec.laps.size(), 4u);
    TempDir dir;
    for (const LapRecord& lap : rec.laps) {
        // Cut with one sample of margin, as the import does.
        LapFile f;
        f.session = rec.session;
        // One sample before the lap unless it starts at sample 0, and one after, clamped to the
        // last sample n - 1; the lap's indices are then made relative to the slice start.
        f.slice_start = lap.first_sample > 0 ? lap.first_sample - 1 : 0;
        f.samples = slice_samples(rec.samples, f.slice_start, std::min(lap.last_sample + 1, n - 1));
        f.lap = lap;
        f.lap.first_sample -= f.slice_start;
        f.lap.last_sample -= f.slice_start;
        // The id comes from the original lap record, before its indices were shifted.
        f.id = lap_id(rec.session, lap);
        f.source = {dir / "mx5.ibt", 1000, 2000, n};
        const Bytes bytes = encode_ok(f);
        SCOPED_TRACE(f.id);

        auto strict = parse(bytes);
        ASSERT_TRUE(strict.ok()) << strict.error().en;
        expect_same_lap_file(f, *strict);

        // F32 exactly where every value survives binary32.
        const auto encodings = column_encodings(f.samples);
        std::size_t index = 0;
        std::size_t body_offset = 0;
        const Parts parts = split(bytes);
        // Walks the columns in order: each encoding byte in the body must match column_encodings,
        // and a float column must be F32 exactly when all its values survive binary32. The running
        // offset must end at the body's size, so every column takes just its encoding's width.
        for_each_column(f.samples, [&](const char* name, const auto& column) {
            const auto [listed, encoding] = encodings[index];
            EXPECT_EQ(listed, name);
            EXPECT_EQ(parts.body[body_offset], static_cast<std::uint8_t>(encoding)) << name;
            using Elem = typename std::decay_t<decltype(column)>::value_type;
            if constexpr (std::is_same_v<Elem, double>) {
                bool all = true;
                for (double v : column) all = all && survives_f32(v);
                EXPECT_EQ(encoding, all ? ColumnEncoding::F32 : ColumnEncoding::F64) << name;
            }
            body_offset += 1 + column.size() * column_encoding_width(encoding);
            ++index;
        });
        EXPECT_EQ(body_offset, parts.body.size());

        // The same bytes through the file readers: the strict one must give back the whole lap
        // file and the lenient one its header.
        const auto path = dir / (f.id + ".lap");
        write_bytes_file(path, bytes);
        auto from_file = read_lap_file(path);
        ASSERT_TRUE(from_file.ok()) << from_file.error().display();
        expect_same_lap_file(f, *from_file);
        EXPECT_EQ(read_lap_header(path), header_of(f));
    }
}

TEST(LapFile, EveryColumnF64RoundTrips) {
    LapFile f = sample_lap_file(50);
    for_each_column(f.samples, [&](const char*, auto& column) {
        using Elem = typename std::decay_t<decltype(column)>::value_type;
        if constexpr (std::is_same_v<Elem, double>) {
            // Values 0.1 to 5.0 in steps of 0.1 are mostly not exact in binary32, so every float
            // column goes F64: 20 encoding bytes (13 + 4 + 2 + 1 columns) and 13 * 8 + 4 * 4 + 2 +
            // 1 = 123 bytes per sample.
            for (std::size_t k = 0; k < column.size(); ++k) column[k] = 0.1 * (k + 1);
        }
    });
    const Bytes bytes = encode_ok(f);
    const auto encodings = column_encodings(f.samples);
    for (std::size_t i = 0; i < k_lap_column_count; ++i) {
        if (lap_columns[i].kind == ColumnKind::Float) {
            EXPECT_EQ(encodings[i].second, ColumnEncoding::F64) << lap_columns[i].name;
        }
    }
    // The largest file: 13 f64 columns, four i32, two bools, the surface.
    EXPECT_EQ(bytes.size(), 16 + load_u32(bytes, 12) + 20 + 123 * 50 + 4);
    auto back = parse(bytes);
    ASSERT_TRUE(back.ok()) << back.error().en;
    expect_same_lap_file(f, *back);
}

// Pushes header fields to their limits: integer ends, the largest and smallest doubles, -0.0, NaN
// and infinities, empty lists, an empty id, an absent interpolated time, and text with quotes,
// backslashes, control characters and a character outside the basic plane.
TEST(LapFile, ExtremeHeaderValuesRoundTrip) {
    LapFile f = sample_lap_file(3);
    f.session.start_unix = std::numeric_limits<std::int64_t>::min();
    f.session.session_id = std::numeric_limits<std::int64_t>::max();
    f.session.tick_rate = std::numeric_limits<std::int32_t>::min();
    f.session.track.length_m = std::numeric_limits<double>::max();
    f.session.track.latitude_deg = std::numeric_limits<double>::denorm_min();
    f.session.track.longitude_deg = -0.0;
    f.session.track.sector_starts_pct = {};
    f.session.sessions = {};
    f.session.driver_name = "Zdzisław \"Ż\" \\\n\t\x01 😀";
    f.session.track_num_turns = -3;
    f.session.yaml_warning = "ostrzeżenie";
    f.lap.number = std::numeric_limits<std::int32_t>::min();
    f.lap.occurrence = std::numeric_limits<std::uint32_t>::max();
    f.lap.start_time_s = std::nan("");
    f.lap.end_time_s = -k_inf;
    f.lap.interpolated_time_s.reset();
    f.lap.last_lap_time_s = 1e-300;
    f.id = "";
    f.source = {"C:\\Users\\Jan\\Documents\\iRacing\\telemetry\\ż.ibt",
                std::numeric_limits<std::uint64_t>::max(), 0, 0};
    f.slice_start = std::numeric_limits<std::uint64_t>::max();
    f.samples.missing_channels = {};
    auto back = parse(encode_ok(f));
    ASSERT_TRUE(back.ok()) << back.error().en;
    EXPECT_TRUE(std::isnan(back->lap.start_time_s));
    back->lap.start_time_s = f.lap.start_time_s = 0;  // NaN != NaN
    expect_same_lap_file(f, *back);
    // -0.0 == 0.0, so the sign of the longitude is checked on its own.
    EXPECT_TRUE(std::signbit(back->session.track.longitude_deg));
}

// ---- Encodings ---------------------------------------------------------------

TEST(LapFile, FloatEncodingChoice) {
    const float f32_denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* name;
        std::vector<double> values;
        ColumnEncoding expected;
    };
    // F32 only when every value survives binary32 bit for bit: signed zeros, infinities, both
    // signs of the canonical NaN and the smallest binary32 denormal do; 0.1, a NaN payload, 1e300
    // and a binary64 denormal that becomes zero in binary32 do not. An empty column counts as F32.
    const Case cases[] = {
        {"exact values",
         {0.5, -0.0, k_inf, -k_inf, canonical_nan(), -canonical_nan()},
         ColumnEncoding::F32},
        {"one 0.1", {0.5, 0.1, 1.0}, ColumnEncoding::F64},
        {"empty", {}, ColumnEncoding::F32},
        {"NaN with a payload", {nan_with_payload()}, ColumnEncoding::F64},
        {"beyond binary32", {1e300}, ColumnEncoding::F64},
        {"f64 denormal", {1e-310}, ColumnEncoding::F64},
        {"f32 denormal", {static_cast<double>(f32_denormal)}, ColumnEncoding::F32},
        {"f32 largest",
         {static_cast<double>(std::numeric_limits<float>::max())},
         ColumnEncoding::F32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_column_encoding(c.values), c.expected) << c.name;
        // The same through the writer: every float column holds the values.
        LapFile f = sample_lap_file(c.values.size());
        for_each_column(f.samples, [&](const char*, auto& column) {
            using Elem = typename std::decay_t<decltype(column)>::value_type;
            if constexpr (std::is_same_v<Elem, double>) column = c.values;
        });
        const auto encodings = column_encodings(f.samples);
        // Every float column was given the same values, so column 0, session_time_s, and column 19
        // must get the same encoding.
        EXPECT_EQ(encodings[0].second, c.expected) << c.name;
        EXPECT_EQ(encodings[19].second, c.expected) << c.name;
        if (c.values.empty()) continue;  // no lap fits in no samples
        auto back = parse(encode_ok(f));
        ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().en;
        expect_same_samples(f.samples, back->samples);
    }
}

TEST(LapFile, SurfaceAndBoolBytes) {
    LapFile f = sample_lap_file(6);  // track_surface 0..5, one per sample
    Bytes bytes = encode_ok(f);
    const Parts parts = split(bytes);
    const std::size_t on_track = column_offset(f.samples, 15) + 1;
    const std::size_t surface = column_offset(f.samples, 17) + 1;
    // The file bytes for in-memory surfaces 0 to 5: 0 is written as 0xFF, 1 to 4 as one less, and
    // 5 as 0x7F.
    EXPECT_EQ(Bytes(parts.body.begin() + surface, parts.body.begin() + surface + 6),
              (Bytes{0xFF, 0x00, 0x01, 0x02, 0x03, 0x7F}));
    // is_on_track is k % 3 != 0, so samples 0 and 3 are false.
    EXPECT_EQ(Bytes(parts.body.begin() + on_track, parts.body.begin() + on_track + 6),
              (Bytes{0, 1, 1, 0, 1, 1}));

    // Bytes the writer never writes read as 5 and true.
    Bytes body = parts.body;
    // 0x04, 0x80 and 0xFE are none of the writer's bytes; each reads back as 5, and the bool byte
    // 2 reads as true.
    body[surface + 0] = 0x04;
    body[surface + 1] = 0x80;
    body[surface + 2] = 0xFE;
    body[on_track] = 2;
    auto back = parse(assemble(parts.header, body));
    ASSERT_TRUE(back.ok()) << back.error().en;
    // Samples 3 to 5 keep the writer's 0x02, 0x03 and 0x7F, which read back as 3, 4 and 5.
    EXPECT_EQ(back->samples.track_surface, (std::vector<std::uint8_t>{5, 5, 5, 3, 4, 5}));
    EXPECT_TRUE(back->samples.is_on_track[0]);
    // A value above 5 in memory is "any other value".
    EXPECT_EQ(surface_to_file(9), 0x7F);
}

TEST(LapFile, Crc32MatchesZlibReference) {
    // Reference values from Python's zlib.crc32.
    const std::string digits = "123456789";
    EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size())),
              0xCBF43926u);
    // A long patterned input covers errors a nine-byte input cannot show.
    Bytes pattern(100000);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i * 7 + 3);
    EXPECT_EQ(crc32(pattern), 0xF730CAA8u);
    // For the empty input the initial and final inversions of CRC-32 cancel, giving 0.
    EXPECT_EQ(crc32({}), 0u);
}

// ---- Reader checks -------------------------------------------------------------

TEST(LapFile, ReaderChecksInOrder) {
    const LapFile f = sample_lap_file(10);  // session_time_s f64, lap i32
    const Bytes good = encode_ok(f);
    const Parts p = split(good);
    // session_time_s holds 100.0 + 0.1k, which binary32 cannot keep, so it is F64: one encoding
    // byte and 8 bytes for each of 10 samples put lap's encoding byte at 81.
    const std::size_t lap_column = 1 + 8 * 10;  // after session_time_s

    const auto with_body_byte = [&](std::size_t at, std::uint8_t value) {
        Bytes body = p.body;
        body[at] = value;
        return assemble(p.header, body);
    };
    const auto with_header = [&](const std::string& from, const std::string& to) {
        return assemble(replaced(p.header, from, to), p.body);
    };
    const auto prefix = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes bad_sig = prefix(8);
    bad_sig[5] = 'X';
    Bytes version2 = good;
    store_u32(version2, 8, 2);
    Bytes flipped = good;
    // Offset 19 is the fourth header byte, since the header starts at 16.
    flipped[12 + 4 + 3] ^= 0x20;  // inside the header
    Bytes padded_crc = good;
    // 0xabc shows that the stored value is printed zero-padded to eight digits.
    store_u32(padded_crc, good.size() - 4, 0xabc);
    // A header length of 0xFFFFFFFF under the old trailer must fail the checksum, not the length
    // limit; with a fresh trailer the length itself is rejected.
    Bytes huge_header_bad_crc = good;
    store_u32(huge_header_bad_crc, 12, 0xFFFFFFFF);
    Bytes huge_header = huge_header_bad_crc;
    fix_crc(huge_header);
    // Exactly 16 MiB passes the length limit and then fails because the file is shorter.
    Bytes max_header = good;
    store_u32(max_header, 12, 16777216);
    fix_crc(max_header);
    Bytes short_header = good;
    // A header length equal to the whole file runs past its end.
    store_u32(short_header, 12, static_cast<std::uint32_t>(good.size()));
    fix_crc(short_header);
    Bytes speed_cut = p.body;
    // Keeps speed_ms's encoding byte and 5 of its 10 eight-byte values.
    speed_cut.resize(column_offset(f.samples, 5) + 1 + 8 * 5);  // half of speed_ms
    Bytes extra = p.body;
    extra.push_back(0);
    const std::string sample_count = "\"sample_count\":10";

    // Builds the expected text from the stored trailer and the CRC of everything before it.
    const auto mismatch = [](std::uint32_t stored, const Bytes& file) {
        char text[100];
        std::snprintf(text, sizeof text, "checksum mismatch (in the file %08x, computed %08x)",
                      stored, crc32(std::span<const std::uint8_t>(file.data(), file.size() - 4)));
        return std::string(text);
    };
    const std::uint32_t good_crc = load_u32(good, good.size() - 4);

    // 2305843009213693952 is 2^61, and 2^61 values of 8 bytes need 2^64 bytes, one past the 64-bit
    // range, so the byte count overflows; 10^12 samples fit the range but not the file. Polish
    // texts are checked only where given.
    struct Case {
        const char* name;
        Bytes file;
        std::string en;
        std::string pl;
    };
    // Each case fails one check while passing all earlier ones, which fixes the order: length for
    // the signature, signature, length for the version, version, at least 20 bytes, checksum,
    // header length limit, header inside the file, JSON, the header's version, then per column the
    // encoding and its kind, the byte count, the data present, then no extra bytes and last the
    // lap range.
    const Case cases[] = {
        {"7 bytes", prefix(7), "the file is too short: 7 B", "plik jest za krótki: 7 B"},
        {"wrong signature", bad_sig, "no QELLAP signature at the start of the file",
         "brak sygnatury QELLAP na początku pliku"},
        {"8 bytes", prefix(8), "the file is too short: 8 B", ""},
        {"version 2", version2, "unsupported format version 2 (supported 1)",
         "nieobsługiwana wersja formatu 2 (obsługiwana 1)"},
        {"19 bytes", prefix(19), "the file is too short: 19 B", ""},
        {"flipped header byte", flipped, mismatch(good_crc, flipped), ""},
        {"zero-padded checksum", padded_crc, mismatch(0xabc, padded_crc), ""},
        {"checksum before header length", huge_header_bad_crc, "checksum mismatch", ""},
        {"header too long", huge_header, "the header is too long: 4294967295 B",
         "nagłówek jest za długi: 4294967295 B"},
        {"header of 16 MiB allowed", max_header, "the file is too short (header)",
         "plik jest za krótki (nagłówek)"},
        {"header past the end", short_header, "the file is too short (header)", ""},
        {"header not JSON", with_header("{", "x"), "invalid header: ", "nieprawidłowy nagłówek: "},
        {"header with trailing text", assemble(p.header + "x", p.body), "invalid header: ", ""},
        {"header without id", with_header("\"id\":", "\"i_d\":"),
         "invalid header: missing field `id`", ""},
        {"header repeats a key",
         with_header("\"slice_start\":777", "\"slice_start\":777,\"slice_start\":7"),
         "invalid header: duplicate field `slice_start`", ""},
        {"header is a number", assemble("5", p.body), "invalid header: invalid type", ""},
        {"header version 2", with_header("\"format_version\":1", "\"format_version\":2"),
         "the header declares version 2 (supported 1)",
         "nagłówek deklaruje wersję 2 (obsługiwana 1)"},
        {"unknown encoding", with_body_byte(lap_column, 9), "column lap: unknown encoding 9",
         "kolumna lap: nieznane kodowanie 9"},
        {"encoding for another kind", with_body_byte(lap_column, 1),
         "column lap: encoding f32 does not match the column type",
         "kolumna lap: kodowanie f32 nie pasuje do typu kolumny"},
        {"count overflows", with_header(sample_count, "\"sample_count\":2305843009213693952"),
         "column session_time_s: too many samples", "kolumna session_time_s: za dużo próbek"},
        {"count beyond the data", with_header(sample_count, "\"sample_count\":1000000000000"),
         "the file is too short (session_time_s)", "plik jest za krótki (session_time_s)"},
        {"cut inside speed", assemble(p.header, speed_cut), "the file is too short (speed_ms)",
         "plik jest za krótki (speed_ms)"},
        {"one extra byte", assemble(p.header, extra), "1 extra bytes remain after the columns",
         "za kolumnami zostało 1 nadmiarowych bajtów"},
        {"last sample at the count", with_header("\"last_sample\":8", "\"last_sample\":10"),
         "the lap range 1\u201310 exceeds the slice of 10 samples",
         "zakres okrążenia 1\u201310 wykracza poza wycinek o 10 próbkach"},
        {"first after last", with_header("\"first_sample\":1", "\"first_sample\":9"),
         "the lap range 9\u20138 exceeds the slice of 10 samples", ""},
    };
    for (const Case& c : cases) {
        auto r = parse(c.file);
        ASSERT_FALSE(r.ok()) << c.name;
        // Texts quoting the JSON reader are compared up to its own words.
        const bool whole = c.en.rfind("invalid header: ", 0) != 0 && c.en != "checksum mismatch";
        if (whole)
            EXPECT_EQ(r.error().en, c.en) << c.name;
        else
            EXPECT_EQ(r.error().en.substr(0, c.en.size()), c.en) << c.name << ": " << r.error().en;
        if (!c.pl.empty()) {
            EXPECT_EQ(r.error().pl.substr(0, c.pl.size()), c.pl) << c.name;
        }
    }

    // White space after the JSON inside H reads; so does the last sample at count - 1.
    EXPECT_TRUE(parse(assemble(p.header + " \t\r\n", p.body)).ok());
    EXPECT_TRUE(parse(with_header("\"last_sample\":8", "\"last_sample\":9")).ok());
    // Unknown keys in the header and its source object are skipped.
    EXPECT_TRUE(parse(with_header("\"size\":", "\"extra\":[1,{}],\"size\":")).ok());
    EXPECT_TRUE(parse(with_header("{\"format_version\"", "{\"x\":null,\"format_version\"")).ok());
    // sample_count 0 always fails the lap range.
    Bytes none = p.body;
    none.clear();
    // The body keeps only one encoding byte per column, so every column is present and empty and
    // the lap range check is the one that fails.
    for (const auto& [name, encoding] : column_encodings(f.samples))
        none.push_back(static_cast<std::uint8_t>(encoding));
    auto empty = parse(assemble(replaced(p.header, sample_count, "\"sample_count\":0"), none));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().en, "the lap range 1\u20138 exceeds the slice of 0 samples");
}

TEST(LapFile, ArrayFormHeaderReads) {
    const LapFile f = sample_lap_file(4);
    const Parts p = split(encode_ok(f));
    // The header's eight values in key order, the source as an array too.
    std::string h = p.header;
    const std::size_t session = h.find(",\"session\":");
    const std::size_t lap = h.find(",\"lap\":");
    // 11 and 7 are the lengths of the ,"session": and ,"lap": keys, so the substrings are the bare
    // session and lap values.
    const std::string session_json = h.substr(session + 11, lap - session - 11);
    const std::size_t slice = h.find(",\"slice_start\":");
    const std::string lap_json = h.substr(lap + 7, slice - lap - 7);
    const std::string array = "[1,\"" + f.id + "\",[\"" + f.source.path.string() +
                              "\",123456789,1709993159000000001,5400]," + session_json + "," +
                              lap_json + ",777,4,[\"Lat\",\"Lon\"]]";
    auto back = parse(assemble(array, p.body));
    ASSERT_TRUE(back.ok()) << back.error().en;
    expect_same_lap_file(f, *back);
    // A two-element array must fail with a text naming the eight elements expected.
    auto seven = parse(assemble("[1,\"x\"]", p.body));
    ASSERT_FALSE(seven.ok());
    EXPECT_NE(seven.error().en.find("LapFileHeader with 8 elements"), std::string::npos)
        << seven.error().en;
}

// ---- Writer refusals --------------------------------------------------------------

TEST(LapFile, WriterRefusesWhatCannotReadBack) {
    struct Case {
        const char* name;
        void (*change)(LapFile&);
        const char* en;
        const char* pl;
    };
    // The writer rejects what the reader would not take back and says so in both languages: a NaN
    // track length, a path or text that is not UTF-8, a header over 16 MiB, and a lap range
    // outside the samples, empty tables included. The UTF-8 texts keep an English detail in Polish
    // too.
    const Case cases[] = {
        {"non-finite track length", [](LapFile& f) { f.session.track.length_m = std::nan(""); },
         "session header: the field TrackLength (track length) has the value NaN, which is not a "
         "finite number",
         "nagłówek sesji: pole TrackLength (długość toru) ma wartość NaN, która nie jest skończoną "
         "liczbą"},
        {"path not UTF-8", [](LapFile& f) { f.source.path = test::not_unicode_path("/t/", ".ibt"); },
         "cannot write the header: path contains invalid UTF-8 characters",
         "nie można zapisać nagłówka: path contains invalid UTF-8 characters"},
        {"text not UTF-8", [](LapFile& f) { f.session.driver_name = "J\xc3"; },
         "cannot write the header: text contains invalid UTF-8 characters",
         "nie można zapisać nagłówka: text contains invalid UTF-8 characters"},
        {"header over 16 MiB",
         [](LapFile& f) { f.samples.missing_channels.push_back(std::string(16777216, 'x')); },
         "the header is too long", "nagłówek jest za długi"},
        {"lap past the samples", [](LapFile& f) { f.lap.last_sample = 10; },
         "the lap range 1\u201310 exceeds the slice of 10 samples",
         "zakres okrążenia 1\u201310 wykracza poza wycinek o 10 próbkach"},
        {"lap reversed",
         [](LapFile& f) {
             f.lap.first_sample = 5;
             f.lap.last_sample = 4;
         },
         "the lap range 5\u20134 exceeds the slice of 10 samples", nullptr},
        {"no samples",
         [](LapFile& f) {
             f.samples = new_sample_table(0);
             f.lap.first_sample = f.lap.last_sample = 0;
         },
         "the lap range 0\u20130 exceeds the slice of 0 samples", nullptr},
    };
    for (const Case& c : cases) {
        LapFile f = sample_lap_file(10);
        c.change(f);
        auto r = encode_lap_file(f);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().en, c.en) << c.name;
        if (c.pl) {
            EXPECT_EQ(r.error().pl, c.pl) << c.name;
        }
    }
    // The samples are cut to the shortest column; a lap within it is written.
    LapFile f = sample_lap_file(10);
    f.samples.gear.resize(9);
    auto back = parse(encode_ok(f));
    ASSERT_TRUE(back.ok());
    // Every column, not only gear, comes back with 9 samples, and the lap's last sample 8 still
    // fits.
    EXPECT_EQ(sample_table_len(back->samples), 9u);
    EXPECT_EQ(back->samples.speed_ms.size(), 9u);
}

// ---- Files by path ---------------------------------------------------------------

// The strict reader fails with Read naming the path.
void expect_unreadable(const std::filesystem::path& path) {
    auto r = read_lap_file(path);
    ASSERT_FALSE(r.ok()) << path;
    ASSERT_TRUE(r.error().is<LibraryError::Read>()) << r.error().debug();
    EXPECT_EQ(r.error().as<LibraryError::Read>().path, path);
}

TEST(LapFile, ReadByPath) {
    TempDir dir;
    const LapFile f = sample_lap_file(12);
    const Bytes good = encode_ok(f);
    Bytes bad_crc = good;
    bad_crc.back() ^= 1;
    Bytes bad_column = good;
    // A column byte near the end is changed under a fresh trailer, then the first encoding byte is
    // set to 9, so both the columns and the checksum are wrong while the header stays intact.
    bad_column[good.size() - 10] ^= 1;
    fix_crc(bad_column);
    bad_column[16 + load_u32(good, 12)] = 9;  // first encoding byte, CRC now wrong too
    Bytes version2 = good;
    store_u32(version2, 8, 2);
    Bytes past_end = good;
    // The header would end at 16 + size - 15 = size + 1, one byte past the file.
    store_u32(past_end, 12, static_cast<std::uint32_t>(good.size() - 15));
    write_bytes_file(dir / "good.lap", good);
    write_bytes_file(dir / "bad_crc.lap", bad_crc);
    write_bytes_file(dir / "bad_column.lap", bad_column);
    write_bytes_file(dir / "version2.lap", version2);
    write_bytes_file(dir / "past_end.lap", past_end);
    write_bytes_file(dir / "sig.lap", Bytes{'Q', 'E', 'L', 'L', 'A', 'X', 0, 0, 1, 0, 0, 0});
    // A directory under a lap file's name.
    std::filesystem::create_directory(dir / "folder.lap");

    // The lenient reader: header of damaged trailer or columns, none otherwise.
    EXPECT_EQ(read_lap_header(dir / "good.lap"), header_of(f));
    EXPECT_EQ(read_lap_header(dir / "bad_crc.lap"), header_of(f));
    EXPECT_EQ(read_lap_header(dir / "bad_column.lap"), header_of(f));
    for (const char* name : {"version2.lap", "past_end.lap", "sig.lap", "missing.lap", "folder.lap"})
        EXPECT_EQ(read_lap_header(dir / name), std::nullopt) << name;

    // The strict reader: Read for what cannot be read.
    for (const char* name : {"missing.lap", "folder.lap"}) expect_unreadable(dir / name);
    auto corrupt = read_lap_file(dir / "bad_crc.lap");
    ASSERT_FALSE(corrupt.ok());
    ASSERT_TRUE(corrupt.error().is<LibraryError::CorruptLapFile>()) << corrupt.error().debug();
    EXPECT_EQ(corrupt.error().as<LibraryError::CorruptLapFile>().path, dir / "bad_crc.lap");
    // Only the first 17 characters are compared, the fixed words before the CRC values.
    EXPECT_EQ(corrupt.error().as<LibraryError::CorruptLapFile>().reason.en.substr(0, 17),
              "checksum mismatch");
}

// Opening a FIFO with no writer can block, so the test hangs if either reader waits; both must
// report it as unreadable.
TEST(LapFile, FifoIsUnreadableWithoutHanging) {
    TempDir dir;
    if (!test::make_fifo(dir / "fifo.lap")) GTEST_SKIP() << "no FIFOs on this system";
    EXPECT_EQ(read_lap_header(dir / "fifo.lap"), std::nullopt);
    expect_unreadable(dir / "fifo.lap");
}

// Each case must pass or fail from the file exactly as the parser does on the same bytes in
// memory, and with the same reason.
TEST(LapFile, FileReadPartByPartFailsAsTheBytesInMemory) {
    TempDir dir;
    const Bytes good = encode_ok(sample_lap_file(12));
    Bytes extra = good;  // bytes after the trailer: the checksum fails first
    extra.insert(extra.end(), 10, 'x');
    Bytes extra_crc = good;  // ... unless the trailer covers them
    extra_crc.insert(extra_crc.end() - 4, 3, 0);
    fix_crc(extra_crc);
    Bytes long_tail = good;  // too much after the columns to be read for the CRC
    // 17 MiB of zeros follow the old trailer and the last 4 of them act as the trailer, so after
    // the columns remain the old trailer and 17 MiB - 4 zeros: exactly 17 << 20 extra bytes, the
    // count the message expects.
    long_tail.resize(good.size() + (17u << 20));
    Bytes short_column = good;  // a header that promises more than there is
    // Removes 36 column bytes, so the header's sample count promises more than the columns hold.
    short_column.erase(short_column.end() - 40, short_column.end() - 4);
    fix_crc(short_column);
    const Bytes cases[] = {good,
                           extra,
                           extra_crc,
                           long_tail,
                           short_column,
                           Bytes(good.begin(), good.begin() + 19),
                           Bytes(good.begin(), good.begin() + 7)};
    for (const Bytes& bytes : cases) {
        write_bytes_file(dir / "x.lap", bytes);
        auto in_memory = parse(bytes);
        auto from_file = read_lap_file(dir / "x.lap");
        ASSERT_EQ(in_memory.ok(), from_file.ok()) << bytes.size();
        if (in_memory.ok()) continue;
        ASSERT_TRUE(from_file.error().is<LibraryError::CorruptLapFile>()) << bytes.size();
        EXPECT_EQ(from_file.error().as<LibraryError::CorruptLapFile>().reason, in_memory.error());
    }
    EXPECT_EQ(parse(long_tail).error().en,
              std::to_string(17u << 20) + " extra bytes remain after the columns");
    EXPECT_EQ(parse(extra).error().en.rfind("checksum mismatch", 0), 0u);

    // 4 GiB (sparse) with a wrong signature: only the first bytes are read.
    Bytes wrong = good;
    wrong[5] = 'X';
    write_bytes_file(dir / "huge.lap", wrong);
    std::filesystem::resize_file(dir / "huge.lap", 4ull << 30);
    // The file is 4 GiB but sparse, and under the 64 MiB address-space cap a read of the whole
    // file would fail, so the signature error shows that only its start was read.
    memory_cap::AddressSpaceCap cap(64ull << 20);
    auto huge = read_lap_file(dir / "huge.lap");
    ASSERT_FALSE(huge.ok());
    ASSERT_TRUE(huge.error().is<LibraryError::CorruptLapFile>()) << huge.error().debug();
    EXPECT_EQ(huge.error().as<LibraryError::CorruptLapFile>().reason.en,
              "no QELLAP signature at the start of the file");
    EXPECT_EQ(read_lap_header(dir / "huge.lap"), std::nullopt);
}

// ---- Damaged and hostile files ------------------------------------------------------

// Parses without crashing; a file that reads is consistent with its header.
// Returns the failure's first words ("reads" when the file reads).
std::string parse_damaged(const Bytes& file) {
    auto r = parse(file);
    (void)parse_lap_header_lenient(file);
    if (!r.ok()) {
        // The text up to its first number, colon or parenthesis; "column x:" as
        // "column ".
        const std::string& en = r.error().en;
        if (en.rfind("column ", 0) == 0) return "column ";
        const std::size_t from = en.find_first_not_of("0123456789");
        // Leading digits are skipped first: "17 extra bytes remain after the columns" gives "
        // extra bytes remain after the columns", and "the lap range 1..." stops at the 1, giving
        // "the lap range ".
        return en.substr(from, en.find_first_of(":(0123456789", from) - from);
    }
    {
        // A file that parses must have every column at the table's length and a lap range inside
        // it.
        const std::uint64_t n = sample_table_len(r->samples);
        for_each_column(r->samples, [&](const char* name, const auto& column) {
            EXPECT_EQ(column.size(), n) << name;
        });
        EXPECT_LE(r->lap.first_sample, r->lap.last_sample);
        EXPECT_LT(r->lap.last_sample, n);
    }
    return "reads";
}

TEST(LapFile, HostileCountsAllocateNothingLarge) {
    const Parts p = split(encode_ok(sample_lap_file(10)));
    // At most a few MB beyond what the process holds now.
    memory_cap::AddressSpaceCap cap(64ull << 20);
    // Counts from 10^12 to the largest 64-bit value, including 2^61 - 1 and 2^61 on either side of
    // the byte-count overflow; a reader that allocated for the count would exceed the cap above.
    for (const char* count : {"1000000000000", "2305843009213693951", "2305843009213693952",
                              "4611686018427387904", "18446744073709551615"}) {
        auto r = parse(assemble(
            replaced(p.header, "\"sample_count\":10", std::string("\"sample_count\":") + count),
            p.body));
        ASSERT_FALSE(r.ok()) << count;
    }
    // 2^64 does not fit a 64-bit count, so the JSON reader refuses it first.
    auto over = parse(
        assemble(replaced(p.header, "\"sample_count\":10", "\"sample_count\":18446744073709551616"),
                 p.body));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().en.rfind("invalid header: ", 0), 0u) << over.error().en;
}

TEST(LapFile, MutationsNeverCrash) {
    // Small lap: the header is a good part of the file, so flips reach it.
    const LapFile lap_file = sample_lap_file(40);
    const Bytes good = encode_ok(lap_file);
    // End of the header: the 16 prefix bytes plus its length.
    const std::size_t header_end = 16 + load_u32(good, 12);
    std::vector<std::size_t> digits;  // places of the header's digits
    for (std::size_t i = 16; i < header_end; ++i) {
        if (good[i] >= '0' && good[i] <= '9') digits.push_back(i);
    }
    // QEL_MUTATION_ROUNDS asks for a longer run (say under the sanitizers).
    const char* asked = std::getenv("QEL_MUTATION_ROUNDS");
    // atoi gives 0 for text that is not a number, which runs no rounds.
    const int rounds = asked ? std::atoi(asked) : 3000;
    // A fixed seed makes every run change the files the same way, so a failure repeats.
    std::mt19937_64 rng(20260314);
    std::map<std::string, int> outcomes;
    for (int round = 0; round < rounds; ++round) {
        Bytes file = good;
        const auto pick = [&](std::size_t n) {
            // rng() % 0 would divide by zero, so an empty range picks 0.
            return static_cast<std::size_t>(rng() % (n == 0 ? 1 : n));
        };
        switch (round % 6) {
            case 0:  // bytes anywhere
            case 1:  // bytes in the prefix and header
                for (int k = 1 + static_cast<int>(pick(4)); k > 0; --k) {
                    const std::size_t at = round % 6 == 0 ? pick(file.size()) : pick(header_end);
                    file[at] = static_cast<std::uint8_t>(rng());
                }
                break;
            case 2:  // truncation
                file.resize(pick(file.size()));
                break;
            case 3:  // a header digit changed: counts, lap range, versions
                // A digit swapped for another keeps the JSON well formed, so the change reaches
                // counts, versions and lap indices instead of stopping at the JSON check.
                file[digits[pick(digits.size())]] = static_cast<std::uint8_t>('0' + pick(10));
                break;
            case 4:  // an encoding byte
                // Values 0 to 7 in a random column's encoding byte, small enough to include valid
                // encodings as well as wrong-kind and unknown ones.
                file[header_end + column_offset(lap_file.samples, pick(k_lap_column_count))] =
                    static_cast<std::uint8_t>(pick(8));
                break;
            case 5:  // bytes inserted or removed before the trailer
                if (rng() % 2)
                    file.insert(file.end() - 4, 1 + pick(8), std::uint8_t{0});
                else
                    file.erase(file.begin() + static_cast<std::ptrdiff_t>(pick(file.size() - 4)));
                break;
        }
        // Mostly with a matching trailer, so the damage reaches the parser.
        if (round % 5 != 0 && file.size() >= 20) fix_crc(file);
        SCOPED_TRACE(round);
        ++outcomes[parse_damaged(file)];
        // Stops at the first failure so one broken rule does not repeat over thousands of rounds.
        if (HasFailure()) return;
    }
    // The damage reached every stage of the reader, and some files still read.
    if (rounds >= 3000) {
        for (const char* stage :
             {"reads", "checksum mismatch ", "invalid header", "column ", "the file is too short",
              "the lap range ", "the header declares version ",
              " extra bytes remain after the columns"}) {
            EXPECT_GT(outcomes[stage], 0) << stage;
        }
    }
}

}  // namespace
}  // namespace qel
