/*
 * Tests the JSON form of the library index. index_to_json writes the maps as indented text with
 * its keys in a fixed order, and parse_index reads that text back to equal maps. parse_index also
 * accepts a few lenient forms, and it turns broken or hostile text into a CorruptIndex error that
 * names the file. The file also checks how escape_lap_id shows identifiers in messages, and that
 * write_index_file fails with a Write error before it replaces the old file. Test data comes from
 * sample_index, and replace_once edits valid output into each bad case.
 */
#include "library/index_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "library/library_folder.h"
#include "platform/path_text.h"
#include "support/ibt_writer.h"
#include "support/index_sample.h"
#include "support/run_qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The name that parse_index is given here is the path each CorruptIndex error is expected to carry
// back.
const fs::path k_index = "/lib/index.json";

// The folder of the sample recordings: absolute on either system.
const std::string k_rec = test::absolute_text("/rec");

// Replaces only the first match. If the pattern is absent, it records a non-fatal failure naming
// the pattern and returns the text unchanged, so a stale pattern shows up as a failure instead of
// silently testing valid text.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Adds one excluded file, keyed by the source_key of its path, to the sample, so that the sources,
// laps and excluded_files sections are all written.
IndexMaps small_index() {
    IndexMaps maps = sample_index("/rec", 2, 3);
    ExcludedFile ex{PathText("/rec/Excluded.ibt"), 10, 20, 30, "1760000000-0123abcd"};
    maps.excluded_files.emplace(source_key(path_of(ex.path)), ex);
    return maps;
}

TEST(IndexJson, WrittenPrettyInKeyOrderAndReadBackEqual) {
    IndexMaps maps = small_index();
    // A lap whose start time is not finite keeps it as text.
    maps.laps.begin()->second.record.start_time_s = std::nan("");
    auto text = index_to_json(maps, k_index);
    ASSERT_TRUE(text.ok());
    const std::string& t = *text;
    // rfind with position 0 is a starts-with check: two-space indentation, with format_version
    // first and sources next.
    EXPECT_EQ(t.rfind("{\n  \"format_version\": 1,\n  \"sources\": [\n    {\n      \"path\": ", 0),
              0u);
    // The text ends by closing the last array and then the object, with no trailing newline.
    EXPECT_EQ(t.substr(t.size() - 6), "\n  ]\n}");
    EXPECT_LT(t.find("\"sources\""), t.find("\"laps\""));
    EXPECT_LT(t.find("\"laps\""), t.find("\"excluded_files\""));
    EXPECT_NE(t.find("\"start_time_s\": \"NaN\""), std::string::npos);
    EXPECT_NE(t.find("      \"flags\": {\n        \"off_track\": "), std::string::npos);
    EXPECT_NE(t.find("          \"sector_starts_pct\": [\n            0.0,"), std::string::npos);
    // The lap entry's keys: its own three, the record's ten, its own two.
    const char* keys[] = {"\"id\"",
                          "\"source\"",
                          "\"label\"",
                          "\"number\"",
                          "\"occurrence\"",
                          "\"kind\"",
                          "\"first_sample\"",
                          "\"last_sample\"",
                          "\"start_time_s\"",
                          "\"end_time_s\"",
                          "\"interpolated_time_s\"",
                          "\"last_lap_time_s\"",
                          "\"flags\"",
                          "\"sample_count\"",
                          "\"slice_start\""};
    // Each key is searched from where the previous one was found, so a missing key or one out of
    // order makes a find fail.
    std::size_t at = t.find("\"laps\"");
    for (const char* key : keys) {
        const std::size_t next = t.find(key, at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
    // Laps by identifier in the file.
    std::size_t last = 0;
    // Positions must strictly increase along the iteration order of maps.laps, so laps are written
    // in that order.
    for (const auto& [id, lap] : maps.laps) {
        const std::size_t pos = t.find("\"id\": \"" + id + "\"");
        ASSERT_NE(pos, std::string::npos);
        EXPECT_GT(pos, last);
        last = pos;
    }

    auto back = parse_index(k_index, t);
    ASSERT_TRUE(back.ok()) << back.error().display();
    // NaN never compares equal to itself, so both sides are set to 0 before the whole maps are
    // compared.
    EXPECT_TRUE(std::isnan(back->laps.begin()->second.record.start_time_s));
    back->laps.begin()->second.record.start_time_s = 0;
    maps.laps.begin()->second.record.start_time_s = 0;
    EXPECT_EQ(*back, maps);

    // No excluded files: the key is left out, and absent reads as none.
    maps.excluded_files.clear();
    auto plain = index_to_json(maps, k_index);
    EXPECT_EQ(plain->find("excluded_files"), std::string::npos);
    EXPECT_TRUE(parse_index(k_index, *plain)->excluded_files.empty());
}

TEST(IndexJson, LenientReadingForms) {
    // A top-level array holding version, sources and laps is accepted, even with surrounding
    // whitespace and with excluded_files absent.
    auto empty = parse_index(k_index, " [1, [], []]\n");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->sources.empty() && empty->laps.empty());
    // Keys may come in any order, and an unknown key such as "x" is ignored.
    EXPECT_TRUE(parse_index(k_index, R"({"laps": [], "x": 5, "format_version": 1,
                                         "sources": [], "excluded_files": []})")
                    .ok());

    // A lap may name its recording in other letter case; duplicates keep the later.
    IndexMaps maps = sample_index(path_from_utf8(k_rec), 1, 2);
    const std::string path = test::json_escaped(maps.sources.begin()->second.path.text());
    std::string text = *index_to_json(maps, k_index);
    std::string upper = path;
    // Uppercases byte by byte, so only the letters that toupper maps change.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text = replace_once(text, "\"source\": \"" + path + "\"", "\"source\": \"" + upper + "\"");
    auto read = parse_index(k_index, text);
    ASSERT_TRUE(read.ok()) << read.error().display();
    // Both laps survive, so the uppercased source still resolves to the known recording.
    EXPECT_EQ(read->laps.size(), 2u);
}

TEST(IndexJson, HostileOrBrokenTextIsCorruptIndex) {
    IndexMaps maps = sample_index(path_from_utf8(k_rec), 1, 2);
    const std::string valid = *index_to_json(maps, k_index);
    const std::string id = maps.laps.begin()->first;
    const std::string path = test::json_escaped(maps.sources.begin()->second.path.text());
    const std::string other = test::absolute_text("/other.ibt");
    const std::string with_id = "\"id\": \"" + id + "\"";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // start of the English reason
    };
    // Every case must fail as CorruptIndex, and its English reason must start with the given
    // prefix. For example, FractionalVersion shows that 1.0 is refused as a floating point number
    // although it equals 1, and Version2 gets its own message apart from the JSON errors.
    const Case cases[] = {
        {"Empty", "", "invalid JSON: "},
        {"ByteOrderMark", "\xEF\xBB\xBF" + valid, "invalid JSON: "},
        {"EmptyObject", "{}", "invalid JSON: missing field `format_version` at line 1"},
        {"Truncated", valid.substr(0, valid.size() / 2), "invalid JSON: "},
        {"TrailingText", valid + " x", "invalid JSON: "},
        {"DeepNesting", std::string(100000, '[') + std::string(100000, ']'), "invalid JSON: "},
        {"ShortArray", "[1, []]", "invalid JSON: invalid length 2, expected struct IndexFile"},
        {"ExcludedNull",
         R"({"format_version": 1, "sources": [], "laps": [], "excluded_files": null})",
         "invalid JSON: invalid type: null"},
        {"FractionalVersion", R"({"format_version": 1.0, "sources": [], "laps": []})",
         "invalid JSON: invalid type: floating point"},
        {"Version2", R"({"format_version": 2, "sources": [], "laps": []})",
         "unsupported index version 2 (supported 1)"},
        {"LapAsArray", R"({"format_version": 1, "sources": [], "laps": [[1]]})",
         "invalid JSON: invalid type: sequence, expected struct LapEntry"},
        {"DuplicateKey",
         replace_once(valid, "\"format_version\": 1,",
                      "\"format_version\": 1, \"format_version\": 1,"),
         "invalid JSON: duplicate field `format_version`"},
        {"PathInId", replace_once(valid, with_id, "\"id\": \"../../x\""),
         "invalid lap identifier \"../../x\" (letters"},
        {"QuoteInId", replace_once(valid, with_id, "\"id\": \"a\\\"b\""),
         "invalid lap identifier \"a\\\"b\" (letters"},
        {"LongId", replace_once(valid, with_id, "\"id\": \"" + std::string(129, 'a') + "\""),
         "invalid lap identifier \"" + std::string(129, 'a') + "\""},
        {"UnknownSource",
         replace_once(valid, "\"source\": \"" + path + "\"",
                      "\"source\": \"" + test::json_escaped(other) + "\""),
         "lap \"" + id + "\" points to the unknown source " + other},
    };
    for (const auto& c : cases) {
        auto r = parse_index(k_index, c.text);
        ASSERT_FALSE(r.ok()) << c.name;
        ASSERT_TRUE(r.error().is<LibraryError::CorruptIndex>()) << c.name;
        const auto& e = r.error().as<LibraryError::CorruptIndex>();
        EXPECT_EQ(e.path, k_index);
        // Again a starts-with check, so the rest of each reason may vary.
        EXPECT_EQ(e.reason.en.rfind(c.reason, 0), 0u) << c.name << ": " << e.reason.en;
    }
    // An identifier of exactly 128 valid bytes is accepted.
    EXPECT_TRUE(lap_id_rule_holds(std::string(128, 'Z')));
    EXPECT_EQ(escape_lap_id("a\tb\\c'\x01\xCC\x81"), "a\\tb\\\\c\\'\\u{1}\xCC\x81");
    EXPECT_EQ(escape_lap_id("\xCC\x81x"), "\\u{301}x");
}

TEST(IndexJson, UnprintableIdCharacterNotEscaped) {
    // Spaces other than " ", separators, format, private-use and unassigned
    // characters are escaped; letters of any script are not; each ill-formed
    // sequence is one replacement character.
    struct Case {
        std::string_view id;
        std::string_view escaped;
    };
    const Case cases[] = {
        {"a b", "a b"},
        {"a\u00A0b\u3000", "a\\u{a0}b\\u{3000}"},
        {"\u2028\u2029\u200B\u0085", "\\u{2028}\\u{2029}\\u{200b}\\u{85}"},
        {"\uE000\u0378\U0010FFFF", "\\u{e000}\\u{378}\\u{10ffff}"},
        {"żΣ\u4E00\U0001F600", "żΣ\u4E00\U0001F600"},
        {"\u0307x\u0307", "\\u{307}x\u0307"},  // an extending character only first
        {"\u0903x", "\u0903x"},                // a spacing mark does not extend
        {"\xE2\x82x\xFF\xED\xA0\x80", "\uFFFDx\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_lap_id(c.id), c.escaped) << c.id;
}

// The old content "old" must survive, so the non-finite value is rejected before the file is
// opened for writing.
TEST(IndexJson, NonFiniteSessionFailsBeforeWriting) {
    TempDir dir;
    IndexMaps maps = sample_index("/rec", 2, 2);
    std::ofstream(dir / "index.json") << "old";
    auto& bad = std::next(maps.sources.begin())->second;
    bad.session.track.length_m = std::nan("");
    auto r = write_index_file(maps, dir / "index.json");
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(r.error().is<LibraryError::Write>());
    EXPECT_EQ(r.error().chain_text(Language::En),
              "cannot write " + (dir / "index.json").string() + ": source " + bad.path.text() +
                  ": the field TrackLength (track length) has the value NaN, which is not a "
                  "finite number");
    std::ifstream in(dir / "index.json");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "old");

    // A path that is not valid UTF-8 fails the write too.
    IndexMaps broken = sample_index("/rec", 1, 1);
    // 0xFF alone is not valid UTF-8, so index_to_json itself fails, with a Write error whose
    // source message names the cause.
    broken.sources.begin()->second.path = PathText("/rec/\xFF.ibt");
    auto invalid = index_to_json(broken, k_index);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().as<LibraryError::Write>().source.message(),
              "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace qel
