/*
 * Covers the output pieces shared by the library commands. The summary line appends counted words
 * (English one/other, Polish one/few/many) to existing text. The laps field is written through
 * JsonWriter with fixed key order, quoted strings for non-finite numbers and null for absent
 * times, and a non-UTF-8 source fails it. paths_to_strings shows undecodable bytes as U+FFFD.
 */
#include "cli/library_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/special_files.h"

namespace qel {
namespace {

TEST(LibrarySummary, CountedWordsInBothLanguages) {
    struct Case {
        Language lang;
        std::uint64_t laps, sources;
        const char* line;
    };
    // Polish picks okrążenia for 2 and 22 but okrążeń for 12 and 112, and the file word after "z"
    // is "pliku" for 1 and "plików" otherwise.
    const Case cases[] = {
        {Language::En, 1, 1, "Library: L \u2014 1 lap from 1 file\n"},
        {Language::En, 0, 0, "Library: L \u2014 0 laps from 0 files\n"},
        {Language::En, 3, 2, "Library: L \u2014 3 laps from 2 files\n"},
        {Language::Pl, 1, 1, "Biblioteka: L \u2014 1 okrążenie z 1 pliku\n"},
        {Language::Pl, 2, 5, "Biblioteka: L \u2014 2 okrążenia z 5 plików\n"},
        {Language::Pl, 22, 22, "Biblioteka: L \u2014 22 okrążenia z 22 plików\n"},
        {Language::Pl, 12, 2, "Biblioteka: L \u2014 12 okrążeń z 2 plików\n"},
        {Language::Pl, 112, 0, "Biblioteka: L \u2014 112 okrążeń z 0 plików\n"},
    };
    for (const Case& c : cases) {
        // The summary is appended to what the string already holds, never replacing it.
        std::string out = "before\n";
        format_library_summary_in(c.lang, out, "L", c.laps, c.sources);
        EXPECT_EQ(out, std::string("before\n") + c.line);
    }
}

// The last lap time is 90.5, so passing 90.5 as the interpolated time yields an accepted official
// time.
LapView view_of(std::optional<double> interpolated, double start = 10.0) {
    LapEntry e;
    e.id = "100-1-1-abcdef01";
    e.source = PathText("/tele/spa.ibt");
    e.label = "1";
    e.record.number = 1;
    e.record.occurrence = 1;
    e.record.kind = LapKind::Full;
    e.record.first_sample = 5;
    e.record.last_sample = 99;
    e.record.start_time_s = start;
    e.record.end_time_s = 100.5;
    e.record.interpolated_time_s = interpolated;
    e.record.last_lap_time_s = 90.5;
    e.record.flags = {2, 3};
    e.sample_count = 95;
    e.slice_start = 4;
    return make_lap_view_in(Language::En, std::move(e));
}

// Wraps the field in an object so the writer yields a whole document, and copies the field's
// result out when asked. The text is returned even when writing failed.
std::string laps_json(const std::vector<LapView>& views, Result<void, Error>* result = nullptr) {
    std::string doc;
    JsonWriter w(doc);
    w.begin_object();
    auto written = write_lap_views_field(w, views);
    w.end_object();
    if (result) *result = written;
    return doc;
}

// Key order is fixed, flags nest as an object, and the official, display and formatted times
// follow the record fields. There is no trailing newline.
TEST(LapViewJson, KeysInOrderWithTrustedTime) {
    EXPECT_EQ(laps_json({view_of(90.5)}),
              R"({
  "laps": [
    {
      "id": "100-1-1-abcdef01",
      "source": "/tele/spa.ibt",
      "label": "1",
      "number": 1,
      "occurrence": 1,
      "kind": "Full",
      "first_sample": 5,
      "last_sample": 99,
      "start_time_s": 10.0,
      "end_time_s": 100.5,
      "interpolated_time_s": 90.5,
      "last_lap_time_s": 90.5,
      "flags": {
        "off_track": 2,
        "incidents": 3
      },
      "sample_count": 95,
      "slice_start": 4,
      "kind_label": "full",
      "official_time_s": 90.5,
      "display_time_s": 90.5,
      "display_time": "1:30.500"
    }
  ]
})");
}

// Without an interpolated time no official or display time exists. A non-finite start is written
// as the strings "NaN" or "-inf", not as null.
TEST(LapViewJson, NoInterpolatedTimeAndNonFiniteStartAndEmptyList) {
    const std::string doc =
        laps_json({view_of(std::nullopt, std::numeric_limits<double>::quiet_NaN())});
    for (const char* part :
         {"\"start_time_s\": \"NaN\"", "\"interpolated_time_s\": null", "\"official_time_s\": null",
          "\"display_time_s\": null", "\"display_time\": null"}) {
        EXPECT_NE(doc.find(part), std::string::npos) << part << "\n" << doc;
    }
    EXPECT_NE(laps_json({view_of(90.0, -INFINITY)}).find("\"start_time_s\": \"-inf\""),
              std::string::npos);
    // An empty list stays on one line as "[]".
    EXPECT_EQ(laps_json({}), "{\n  \"laps\": []\n}");
}

TEST(LapViewJson, SourceNotUtf8FailsTheDocument) {
    LapView bad = view_of(90.5);
    bad.entry.source = PathText("/tele/\xff.ibt");
    Result<void, Error> result = Ok{};
    // Only the second view carries the bad path, yet the result for the whole field fails.
    laps_json({view_of(90.5), bad}, &result);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().chain_text(), "path contains invalid UTF-8 characters");
}

TEST(PathsToStrings, InvalidBytesShowReplacement) {
    // The byte sequence EF BF BD is the UTF-8 encoding of U+FFFD, standing in for the bytes that
    // could not be decoded.
    EXPECT_EQ(paths_to_strings({"/a/b.ibt", test::not_unicode_path("/a/", ".ibt")}),
              (std::vector<std::string>{"/a/b.ibt", "/a/\xEF\xBF\xBD.ibt"}));
    EXPECT_TRUE(paths_to_strings({}).empty());
}

}  // namespace
}  // namespace qel
