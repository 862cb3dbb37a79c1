/*
 * Tests the two forms of watch events. watch_event_json gives one compact JSON line per event,
 * with its keys in a fixed order and a closing line feed. watch_event_text_in gives human text
 * split into an optional standard-output line and a list of standard-error lines, in English or
 * Polish. The checks cover whole doubles keeping ".0", string escaping, null for missing or
 * non-finite delays, and Polish plural forms.
 */
#include "cli/watch_event_output.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel {
namespace {

TEST(WatchEventJson, CompactKeysInOrderWholeValuesKeepPoint) {
    // Fields in order: dir, library, stable seconds, poll seconds, retry list, library warning,
    // settings warning; each nullopt warning becomes null.
    watch_event::Start start{"/t",         "/lib",      5.0, 0.5, {15.0, 60.0, 300.0},
                             std::nullopt, std::nullopt};
    EXPECT_EQ(watch_event_json(start),
              R"({"event":"start","dir":"/t","library":"/lib","stable_secs":5.0,"poll_secs":0.5,)"
              R"("retry_secs":[15.0,60.0,300.0],"library_warning":null,"settings_warning":null})"
              "\n");
    // The quotes in the error text are escaped with a backslash in the JSON.
    EXPECT_EQ(watch_event_json(watch_event::ImportError{"/t/a.ibt", "bad \"x\"", 4, std::nullopt}),
              R"({"event":"import_error","path":"/t/a.ibt","error":"bad \"x\"","attempt":4,)"
              R"("retry_in_secs":null})"
              "\n");
    // An infinite retry delay is written as null, the same as nullopt, because JSON has no way to
    // write infinity.
    EXPECT_EQ(watch_event_json(
                  watch_event::ImportError{"/a", "e", 1, std::numeric_limits<double>::infinity()}),
              R"({"event":"import_error","path":"/a","error":"e","attempt":1,"retry_in_secs":null})"
              "\n");
    // Fields in order: path, status, lap count, added, kept, removed, ids, superseded, kept_by,
    // warning.
    watch_event::Imported imported{"/a", ImportStatus::Updated, 3,      1,  2,
                                   0,    {"x", "y", "z"},       {"/b"}, {}, "w"};
    EXPECT_EQ(watch_event_json(imported),
              R"({"event":"imported","path":"/a","status":"updated","lap_count":3,"added":1,)"
              R"("kept":2,"removed":0,"ids":["x","y","z"],"superseded":["/b"],"kept_by":[],)"
              R"("warning":"w"})"
              "\n");
    EXPECT_EQ(watch_event_json(watch_event::Stop{"time is up", 2}),
              R"({"event":"stop","reason":"time is up","imported_files":2})"
              "\n");
}

TEST(WatchEventText, LinesOfEachLanguage) {
    // Each superseded path and each kept_by path adds its own indented line after the summary; the
    // warning goes to standard error with the "warning: " prefix.
    const auto updated =
        watch_event_text_in(Language::En, watch_event::Imported{"D:\\t\\a.ibt",
                                                                ImportStatus::Updated,
                                                                3,
                                                                1,
                                                                2,
                                                                0,
                                                                {},
                                                                {"/old.ibt"},
                                                                {"/copy.ibt"},
                                                                "careful"});
    EXPECT_EQ(*updated.out,
              "updated: D:\\t\\a.ibt — 3 laps (new 1, kept 2, removed 0)\n"
              "  this file has more records than /old.ibt, so the laps with the same identifiers "
              "now point to this file\n"
              "  the same laps are already in the library from /copy.ibt (at least as many "
              "records); this file was recorded as a copy");
    EXPECT_EQ(updated.err, std::vector<std::string>{"warning: careful"});

    // A Polish Added event with one lap uses the singular "okrążenie" and shows no counts; with no
    // warning, err stays empty.
    const auto added = watch_event_text_in(
        Language::Pl,
        watch_event::Imported{
            "D:\\t\\a.ibt", ImportStatus::Added, 1, 1, 0, 0, {}, {}, {}, std::nullopt});
    EXPECT_EQ(*added.out, "zaimportowano: D:\\t\\a.ibt — 1 okrążenie");
    EXPECT_TRUE(added.err.empty());

    // Polish plurals: 22 ends in 2 and is not in 12 to 14, so it takes "pliki"; 12 takes "plików";
    // 1 takes "plik".
    const struct {
        std::uint64_t files;
        const char* line;
    } stops[] = {{22, "Koniec (czas minął): zaimportowano 22 pliki."},
                 {12, "Koniec (czas minął): zaimportowano 12 plików."},
                 {1, "Koniec (czas minął): zaimportowano 1 plik."}};
    for (const auto& s : stops) {
        EXPECT_EQ(*watch_event_text_in(Language::Pl, watch_event::Stop{"czas minął", s.files}).out,
                  s.line);
    }
    EXPECT_EQ(*watch_event_text_in(Language::En, watch_event::Stop{"time is up", 1}).out,
              "Done (time is up): imported 1 file.");

    // A Warning writes no standard-output line at all: out is empty, not an empty string.
    const auto warning = watch_event_text_in(Language::En, watch_event::Warning{"slow"});
    EXPECT_FALSE(warning.out);
    EXPECT_EQ(warning.err, std::vector<std::string>{"warning: slow"});
    EXPECT_EQ(watch_event_text_in(Language::Pl, watch_event::Error{"x"}).err,
              std::vector<std::string>{"błąd: x"});

    // 0.5 seconds shows as "0.5 s". Both warnings go to standard error, the library one first.
    const auto start = watch_event_text_in(
        Language::En, watch_event::Start{"/t", "/lib", 0.5, 0.5, {}, "rebuilt", "bad settings"});
    EXPECT_EQ(*start.out,
              "Watching folder /t (import after 0.5 s without size or modification time changes; "
              "library /lib). Ctrl+C stops.");
    EXPECT_EQ(start.err, (std::vector<std::string>{"warning: rebuilt", "warning: bad settings"}));

    // A retry delay of 15.0 shows as "15 s". A missing delay (nullopt) is worded in Polish as
    // waiting for the file to change.
    EXPECT_EQ(watch_event_text_in(Language::En, watch_event::ImportError{"/a", "e", 1, 15.0}).err,
              std::vector<std::string>{"import error: /a: e; retry in 15 s"});
    EXPECT_EQ(
        watch_event_text_in(Language::Pl, watch_event::ImportError{"/a", "e", 4, std::nullopt}).err,
        std::vector<std::string>{"błąd importu: /a: e; kolejna próba dopiero po zmianie pliku"});
    EXPECT_EQ(*watch_event_text_in(Language::Pl, watch_event::Retry{"/a", 2}).out,
              "ponawiam import: /a (próba 2)");
    EXPECT_EQ(*watch_event_text_in(Language::En, watch_event::Ready{"/a", 10}).out,
              "ready: /a (10 B)");
    EXPECT_EQ(*watch_event_text_in(Language::Pl, watch_event::Excluded{"/a"}).out,
              "pominięto (wykluczone): /a");
    // A Skipped event puts the path on standard output and the reason on standard error as a
    // warning.
    const auto skipped = watch_event_text_in(Language::En, watch_event::Skipped{"/a", "why"});
    EXPECT_EQ(*skipped.out, "skipped: /a");
    EXPECT_EQ(skipped.err, std::vector<std::string>{"warning: why"});
}

}  // namespace
}  // namespace qel
