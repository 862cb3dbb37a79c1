/*
 * Tests list_library, which groups a library's laps into tracks, then cars, then sessions and
 * filters them by track and car text. It also tests sorted_laps, which orders all laps by their
 * source. Stores are built in memory from SessionSpec defaults through session_of and add_source,
 * with no files. The cases cover when two recordings join one session group, byte order at every
 * level, case-insensitive filters, local time read from the source file name, and the ordering of
 * laps whose source is absent.
 */
#include "library/library_listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "library/library_folder.h"

namespace qel {
namespace {

// The defaults describe one session. Cases override only what they need with designated
// initializers, so two default specs describe the same session, track and car.
struct SessionSpec {
    std::int64_t track_id = 1;
    std::string track_name = "spa";
    std::string track_display = "Spa";
    std::string config = "";
    std::string car_path = "mx5 mx52016";
    std::string car_screen = "Mazda MX-5";
    std::int64_t start_unix = 1'700'000'000;
    double session_start_s = 0;
    std::int64_t subsession_id = 0;
    std::int32_t session_num = 0;
};

// Copies the spec into a SessionInfo. The event type is the same for every source and appears,
// lower-cased, in session labels.
SessionInfo session_of(const SessionSpec& spec) {
    SessionInfo s;
    s.track.id = spec.track_id;
    s.track.name = spec.track_name;
    s.track.display_name = spec.track_display;
    s.track.config_name = spec.config;
    s.car.path = spec.car_path;
    s.car.screen_name = spec.car_screen;
    s.start_unix = spec.start_unix;
    s.session_start_time_s = spec.session_start_s;
    s.subsession_id = spec.subsession_id;
    s.session_num = spec.session_num;
    s.event_type = "Race";
    return s;
}

// Adds a source and its laps, numbered from 1, with the given first samples.
void add_source(LibraryStore& store, const std::string& path, const SessionSpec& spec,
                std::vector<std::uint64_t> first_samples = {100}) {
    SourceRecord source;
    source.path = PathText(path);
    source.session = session_of(spec);
    std::int32_t number = 0;
    for (std::uint64_t first : first_samples) {
        LapEntry lap;
        lap.record.number = ++number;
        lap.record.first_sample = first;
        // The identifier ends with the store's lap count so far, which keeps it unique across
        // sources that share a start and lap number.
        lap.id = std::to_string(spec.start_unix) + "-" + std::to_string(number) + "-1-" +
                 std::to_string(store.laps.size());
        lap.source = PathText(path);
        store.laps.emplace(lap.id, lap);
    }
    // Sources are keyed by source_key of their path, as the library keys them.
    store.sources.emplace(source_key(path), std::move(source));
}

std::vector<std::string> track_labels(const std::vector<TrackGroup>& tracks) {
    std::vector<std::string> out;
    for (const auto& t : tracks) out.push_back(t.label);
    return out;
}

std::size_t session_group_count(const std::vector<TrackGroup>& tracks) {
    std::size_t n = 0;
    for (const auto& t : tracks)
        for (const auto& c : t.cars) n += c.sessions.size();
    return n;
}

TEST(Listing, NothingToList) {
    LibraryStore store("/lib");
    // An empty store lists nothing.
    EXPECT_TRUE(list_library(store, {}, Language::En).empty());
    // A source without laps is never listed.
    SourceRecord bare;
    bare.path = PathText("/rec/bare.ibt");
    bare.session = session_of({});
    store.sources.emplace(source_key(path_of(bare.path)), bare);
    EXPECT_TRUE(list_library(store, {}, Language::En).empty());
    add_source(store, "/rec/a.ibt", {});
    // One source with one lap gives one track; a track filter matching nothing then empties the
    // list.
    EXPECT_EQ(list_library(store, {}, Language::En).size(), 1u);
    EXPECT_TRUE(list_library(store, {"monza", std::nullopt}, Language::En).empty());
}

// Both recordings share track and car unless a case changes them. If both subsessions are
// positive, subsession and number alone decide. One positive and one zero keeps them apart.
// Otherwise the clocks must start at most 5 s apart: 4.9 s joins, 5.1 s splits, and NaN never
// joins.
TEST(Listing, SessionRule) {
    struct Case {
        const char* name;
        SessionSpec a;
        SessionSpec b;
        std::size_t car_groups;
        std::size_t session_groups;
    } cases[] = {
        {"SameSubsessionAndNumber",
         {.subsession_id = 12345678, .session_num = 2},
         {.start_unix = 1'700'000'900, .subsession_id = 12345678, .session_num = 2},
         1,
         1},
        {"SameSubsessionOtherNumber",
         {.subsession_id = 12345678, .session_num = 1},
         {.subsession_id = 12345678, .session_num = 2},
         1,
         2},
        {"ClocksStarted4.9sApart", {.session_start_s = 0}, {.session_start_s = 4.9}, 1, 1},
        {"ClocksStarted5sApart", {.start_unix = 1'700'000'005}, {}, 1, 1},
        {"ClocksStarted5.1sApart", {.session_start_s = 0}, {.session_start_s = 5.1}, 1, 2},
        {"OtherCar", {}, {.car_path = "other"}, 2, 2},
        {"OtherConfiguration", {}, {.config = "Endurance"}, 2, 2},  // own track group
        {"OneWithoutSubsession", {.subsession_id = 7}, {.subsession_id = 0}, 1, 2},
        {"NegativeSubsessions", {.subsession_id = -1}, {.subsession_id = -5}, 1, 1},
        {"NaNClock", {.session_start_s = std::nan("")}, {.session_start_s = std::nan("")}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryStore store("/lib");
        // Source a's laps have first samples out of order, to show laps are sorted within each
        // source.
        add_source(store, "/rec/a.ibt", c.a, {100, 5});
        add_source(store, "/rec/b.ibt", c.b, {50});
        const auto tracks = list_library(store, {}, Language::En);
        std::size_t cars = 0;
        for (const auto& t : tracks) cars += t.cars.size();
        EXPECT_EQ(cars, c.car_groups);
        EXPECT_EQ(session_group_count(tracks), c.session_groups);
        if (c.session_groups == 1) {
            const SessionGroup& g = tracks[0].cars[0].sessions[0];
            // The first source by (start, key) made the group; its laps come
            // first, each source's by first sample.
            const bool a_first = c.a.start_unix <= c.b.start_unix;
            using Paths = std::vector<std::string>;
            const Paths sources =
                a_first ? Paths{"/rec/a.ibt", "/rec/b.ibt"} : Paths{"/rec/b.ibt", "/rec/a.ibt"};
            Paths texts;
            for (const PathText& source : g.sources) texts.push_back(source.text());
            EXPECT_EQ(texts, sources);
            std::vector<std::uint64_t> firsts;
            for (const auto& lap : g.laps) firsts.push_back(lap.record.first_sample);
            using Samples = std::vector<std::uint64_t>;
            EXPECT_EQ(firsts, (a_first ? Samples{5, 100, 50} : Samples{50, 5, 100}));
            // The group's session is taken from the source that sorts first.
            EXPECT_EQ(g.session, session_of(a_first ? c.a : c.b));
        }
    }
}

// A track label is its display name, or its name when the display is empty. Equal labels are
// ordered by track id. A car label adds the car path in parentheses.
TEST(Listing, EveryLevelInByteOrder) {
    LibraryStore store("/lib");
    // Byte order: "Zolder" < "spa" < "Ämmänsuo"; two tracks labelled "spa"
    // follow their ids.
    add_source(store, "/rec/1.ibt", {.track_id = 9, .track_name = "spa", .track_display = ""});
    add_source(store, "/rec/2.ibt", {.track_id = 3, .track_name = "spa", .track_display = ""});
    add_source(store, "/rec/3.ibt", {.track_id = 4, .track_display = "Ämmänsuo"});
    add_source(store, "/rec/4.ibt", {.track_id = 5, .track_display = "Zolder"});
    // Cars of track 5: by label, then path.
    add_source(store, "/rec/5.ibt",
               {.track_id = 5, .track_display = "Zolder", .car_path = "b", .car_screen = "Audi"});
    add_source(store, "/rec/6.ibt",
               {.track_id = 5, .track_display = "Zolder", .car_path = "a", .car_screen = "audi"});
    // Sessions of one car: by start.
    add_source(store, "/rec/7.ibt",
               {.track_id = 5, .track_display = "Zolder", .start_unix = 1'600'000'000});

    const auto tracks = list_library(store, {}, Language::En);
    EXPECT_EQ(track_labels(tracks), (std::vector<std::string>{"Zolder", "spa", "spa", "Ämmänsuo"}));
    EXPECT_EQ(tracks[1].track.id, 3);
    EXPECT_EQ(tracks[2].track.id, 9);
    std::vector<std::string> cars;
    for (const auto& c : tracks[0].cars) cars.push_back(c.label);
    // Bytes order uppercase before lowercase, so "Audi (b)" precedes "audi (a)", with the default
    // car between them.
    EXPECT_EQ(cars, (std::vector<std::string>{"Audi (b)", "Mazda MX-5 (mx5 mx52016)", "audi (a)"}));
    const auto& sessions = tracks[0].cars[1].sessions;
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].start_unix, 1'600'000'000);
    // This source's name holds no time, so the label shows the start in UTC followed by the
    // lower-cased event type.
    EXPECT_EQ(sessions[0].label, "2020-09-13 12:26:40 UTC, race");
}

// Filters are trimmed and matched case-insensitively, non-ASCII letters included. The track filter
// matches the label, the track name and the configuration; the car filter matches the car's label.
// Both filters must match.
TEST(Listing, FiltersIgnoreLetterCase) {
    LibraryStore store("/lib");
    add_source(store, "/rec/1.ibt",
               {.track_id = 1,
                .track_name = "spa2024",
                .track_display = "Spa-Francorchamps",
                .config = "Endurance"});
    add_source(store, "/rec/2.ibt",
               {.track_id = 2,
                .track_name = "lodz",
                .track_display = "Tor Łódź",
                .car_path = "fiat126p",
                .car_screen = "Fiat 126p"});
    add_source(
        store, "/rec/3.ibt",
        {.track_id = 3, .track_name = "nurburgring", .track_display = "Nürburgring Nordschleife"});
    using Labels = std::vector<std::string>;
    // A configuration is appended to the track label in parentheses.
    const Labels all = {"Nürburgring Nordschleife", "Spa-Francorchamps (Endurance)", "Tor Łódź"};
    struct Case {
        std::optional<std::string> track;
        std::optional<std::string> car;
        Labels expected;
    } cases[] = {
        {std::nullopt, std::nullopt, all},
        {" \t", "  ", all},  // blank is no filter
        {"spa", std::nullopt, {"Spa-Francorchamps (Endurance)"}},
        {"SPA", std::nullopt, {"Spa-Francorchamps (Endurance)"}},
        {"2024", std::nullopt, {"Spa-Francorchamps (Endurance)"}},         // the track's name
        {"(endurance)", std::nullopt, {"Spa-Francorchamps (Endurance)"}},  // configuration
        {"ŁÓDŹ", std::nullopt, {"Tor Łódź"}},
        {" łódź ", std::nullopt, {"Tor Łódź"}},
        {"NÜRBURGRING", std::nullopt, {"Nürburgring Nordschleife"}},
        {std::nullopt, "MX5", {"Nürburgring Nordschleife", "Spa-Francorchamps (Endurance)"}},
        {std::nullopt, "fiat 126P", {"Tor Łódź"}},
        {"spa", "fiat", {}},
        {"track #1", std::nullopt, {}},  // the fallback label is not searched
    };
    for (const auto& c : cases) {
        const ListingFilter filter{c.track, c.car};
        EXPECT_EQ(track_labels(list_library(store, filter, Language::En)), c.expected)
            << c.track.value_or("-") << " / " << c.car.value_or("-");
    }
    // listing_filter_is_empty treats absent and whitespace-only filters as empty, including an
    // ideographic space.
    EXPECT_TRUE(listing_filter_is_empty({}));
    EXPECT_TRUE(listing_filter_is_empty({" ", "\u3000"}));
    EXPECT_FALSE(listing_filter_is_empty({std::nullopt, "a"}));
}

// The time in the first source's file name, compared with start_unix, gives a local offset. At
// 7198 s before the name's time the offset is 7200, so the label shows the name's time plus 2 s.
// At 7261 s no offset is found and the label falls back to UTC.
TEST(Listing, LocalTimeFromTheFirstSourcesName) {
    const std::int64_t stamp = 1709993159;  // 2024-03-09 14:05:59 as UTC
    struct Case {
        std::int64_t start_unix;
        std::optional<std::int64_t> offset;
        const char* label;
    } cases[] = {
        {stamp - 7198, 7200, "2024-03-09 14:06:01, wyścig"},
        {stamp - 3600, 3600, "2024-03-09 14:05:59, wyścig"},
        {stamp - 7261, std::nullopt, "2024-03-09 12:04:58 UTC, wyścig"},
    };
    for (const auto& c : cases) {
        LibraryStore store("/lib");
        add_source(store, "/rec/mx5_spa 2024-03-09_14-05-59.ibt", {.start_unix = c.start_unix});
        const auto tracks = list_library(store, {}, Language::Pl);
        const SessionGroup& g = tracks.at(0).cars.at(0).sessions.at(0);
        EXPECT_EQ(g.local_offset_s, c.offset);
        EXPECT_EQ(g.label, c.label);
        // epoch_start_unix is the raw start, whatever the offset.
        EXPECT_EQ(g.epoch_start_unix, static_cast<double>(c.start_unix));
    }
}

// sorted_laps orders laps by their source's start, then by key, then by first sample. Here the
// orphan (start 0) comes first, then the early source's 3 and 9, then the late source's 1.
TEST(Listing, SortedLapsFollowTheirSources) {
    LibraryStore store("/lib");
    add_source(store, "/rec/late.ibt", {.start_unix = 2'000'000'000}, {1});
    add_source(store, "/rec/early.ibt", {.start_unix = 1'000'000'000}, {9, 3});
    // A lap whose source is not in the store sorts with start 0.
    LapEntry orphan;
    orphan.id = "orphan";
    orphan.source = PathText("/rec/gone.ibt");
    store.laps.emplace(orphan.id, orphan);
    std::vector<std::uint64_t> firsts;
    std::vector<std::string> keys;
    for (const SortedLap& lap : sorted_laps(store)) {
        firsts.push_back(lap.lap->record.first_sample);
        keys.push_back(lap.key);
    }
    EXPECT_EQ(firsts, (std::vector<std::uint64_t>{0, 3, 9, 1}));
    // The orphan's key is built from its own path even though no source holds it.
    EXPECT_EQ(keys[0], source_key("/rec/gone.ibt"));
    // The orphan forms no session group; only the two sources' sessions are counted.
    EXPECT_EQ(session_group_count(list_library(store, {}, Language::En)), 2u);
}

}  // namespace
}  // namespace qel
