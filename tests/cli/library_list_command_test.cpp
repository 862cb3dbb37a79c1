/*
 * Checks the library list output. The plain text nests track, car and session headings over a lap
 * table, with a summary line and an optional filter line. Also covered are the messages for a
 * missing library, the JSON document with null for absent or non-finite values, the failure on a
 * non-UTF-8 source, and the file column that shows only the file name.
 */
#include "cli/library_list_command.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel {
namespace {

// The label is the id's last character, which the table prints in its "no." column. The kind is
// Full with a time and Incomplete without one. Samples run from first to first + 99, with 1
// off-track and 12 incidents.
LapEntry lap_entry(const std::string& id, const std::string& source, std::uint64_t first,
                   std::optional<double> time) {
    LapEntry e;
    e.id = id;
    e.source = PathText(source);
    e.label = id.substr(id.size() - 1);
    e.record.number = 1;
    e.record.kind = time ? LapKind::Full : LapKind::Incomplete;
    e.record.first_sample = first;
    e.record.last_sample = first + 99;
    e.record.interpolated_time_s = time;
    e.record.flags = {1, 12};
    return e;
}

// The listing's counts of 7 laps and 3 files are set independently of the one session inside, and
// the header prints them as given.
LibraryListing one_session_listing(Language lang) {
    LibraryListing listing;
    listing.library = "/lib";
    listing.exists = true;
    listing.lap_count = 7;
    listing.source_count = 3;
    SessionListing session;
    session.label = "2024-03-09 14:05:59 UTC, Race";
    session.sources = {"/tele/a.ibt"};
    session.laps.push_back(make_lap_view_in(lang, lap_entry("id-1", "/tele/a.ibt", 5, 90.5)));
    session.laps.push_back(
        make_lap_view_in(lang, lap_entry("id-22", "/tele/a.ibt", 1000, std::nullopt)));
    CarListing car{"Car X", {}, 2, {session}};
    // The track's third field is written to JSON as its lap_count of 2.
    listing.groups.push_back(TrackListing{"Track Y", {}, 2, {car}});
    return listing;
}

TEST(LibraryListText, LayoutOfGroupsAndTable) {
    const LibraryListing listing = one_session_listing(Language::En);
    // Both records have number 1, yet the rows show 1 and 2 from their labels. The lap without a
    // time shows an em dash, samples span first to first + 99, and the file column keeps only the
    // name.
    EXPECT_EQ(
        library_list_text_in(Language::En, listing),
        "Library: /lib \u2014 7 laps from 3 files\n"
        "\n"
        "Track Y\n"
        "  Car X\n"
        "    2024-03-09 14:05:59 UTC, Race \u2014 1 file, 2 laps\n"
        "      id     no.  type            time  off-track  incidents  samples    file\n"
        "      id-1     1  full        1:30.500          1         12  5\u2013104      a.ibt\n"
        "      id-22    2  incomplete         \u2014          1         12  1000\u20131099  "
        "a.ibt\n");
}

TEST(LibraryListText, FilterLineAndEmptyResults) {
    LibraryListing listing;
    listing.library = "/lib";
    listing.exists = true;
    EXPECT_EQ(library_list_text_in(Language::En, listing),
              "Library: /lib \u2014 0 laps from 0 files\n"
              "No laps. Add files with `qel library import`.\n");
    listing.lap_count = 3;
    listing.source_count = 1;
    // The filter line appears once any filter is non-blank, and then prints every value that is
    // set, even an empty one; the absent car in the Polish case is left out.
    listing.filter = {std::string(""), std::string("Mx5")};
    EXPECT_EQ(library_list_text_in(Language::En, listing),
              "Library: /lib \u2014 3 laps from 1 file\n"
              "Filter: track \"\", car \"Mx5\"\n"
              "No lap matches the filter.\n");
    listing.filter = {std::string("Łódź"), std::nullopt};
    // Polish wraps the filter value in low and high double quotation marks.
    EXPECT_EQ(library_list_text_in(Language::Pl, listing),
              "Biblioteka: /lib \u2014 3 okrążenia z 1 pliku\n"
              "Filtr: tor \u201EŁódź\u201D\n"
              "Żadne okrążenie nie pasuje do filtra.\n");
    // Blank filters are none.
    listing.filter = {std::string("  "), std::string("")};
    // Whitespace-only and empty values together count as no filter, so only the no-match line
    // follows the summary.
    EXPECT_EQ(library_list_text_in(Language::En, listing),
              "Library: /lib \u2014 3 laps from 1 file\nNo lap matches the filter.\n");
}

TEST(LibraryListText, MissingLibrary) {
    EXPECT_EQ(missing_library_text_in(Language::En, "/x"),
              "No laps: the library folder /x does not exist. Add files with `qel library "
              "import`.\n");
    EXPECT_EQ(missing_library_text_in(Language::Pl, "/x"),
              "Brak okrążeń: folder biblioteki /x nie istnieje. Dodaj pliki poleceniem `qel "
              "library import`.\n");
}

// The missing-library document keeps the raw filter text, leading blank included. It writes null
// for the warning and the unset car, zero counts and an empty group list.
TEST(LibraryListJson, MissingLibraryDocument) {
    LibraryListing listing;
    listing.library = "/x";
    listing.filter = {std::string(" Spa"), std::nullopt};
    auto doc = library_list_json(listing);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(*doc,
              "{\n  \"library\": \"/x\",\n  \"exists\": false,\n  \"warning\": null,\n"
              "  \"filter\": {\n    \"track\": \" Spa\",\n    \"car\": null\n  },\n"
              "  \"lap_count\": 0,\n  \"source_count\": 0,\n  \"groups\": []\n}\n");
}

TEST(LibraryListJson, LevelsCarryTheirCountsAndBadSourceFailsTheDocument) {
    LibraryListing listing = one_session_listing(Language::En);
    // A NaN session start is written as null.
    listing.groups[0].cars[0].sessions[0].epoch_start_unix =
        std::numeric_limits<double>::quiet_NaN();
    auto doc = library_list_json(listing);
    ASSERT_TRUE(doc.ok());
    for (const char* part :
         {"\"groups\": [\n    {\n      \"label\": \"Track Y\",\n      \"track\": {",
          "\"lap_count\": 2,\n      \"cars\": [", "\"epoch_start_unix\": null,",
          "\"local_offset_s\": null,", "\"sources\": [\n                \"/tele/a.ibt\"\n",
          "\"display_time\": null\n"}) {
        EXPECT_NE(doc->find(part), std::string::npos) << part << "\n" << *doc;
    }
    // A byte that is not valid UTF-8 in one lap's source makes the whole JSON document fail, while
    // the text output still renders it.
    listing.groups[0].cars[0].sessions[0].laps[1].entry.source = PathText("/tele/\xff.ibt");
    auto bad = library_list_json(listing);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().chain_text(), "path contains invalid UTF-8 characters");
    // The text shows the name with a replacement character.
    EXPECT_NE(library_list_text_in(Language::En, listing).find("\xEF\xBF\xBD.ibt"),
              std::string::npos);
}

// Only the last path component is shown, and the root path shows as "/" itself.
TEST(RecordPathText, FileNameOnly) {
    LapView view;
    view.entry.source = PathText("/tele/sub/spa 2024.ibt");
    EXPECT_EQ(record_path_text(view), "spa 2024.ibt");
    view.entry.source = PathText("/");
    EXPECT_EQ(record_path_text(view), "/");
}

}  // namespace
}  // namespace qel
