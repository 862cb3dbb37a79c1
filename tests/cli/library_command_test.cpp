/*
 * Covers the text of the library commands. It checks the rebuild summary with counted words in
 * English and Polish, plus one line per source marked for reimport. It also covers the
 * excluded-recordings listing with UTC times, matching an exclusion by path or recording id, the
 * lines for lifted exclusions and failures, and reading a recording id from paths that hold no
 * readable recording.
 */
#include "cli/library_command.h"

#include <gtest/gtest.h>

#include "library/exclusion_list.h"
#include "support/ibt_writer.h"

namespace qel {
namespace {

TEST(RebuildText, WordsAndMarkedSources) {
    TempDir dir;
    const auto present = dir / "present.ibt";
    write_bytes_file(present, {1, 2, 3});
    RebuildReport report;
    report.lap_files = 3;
    report.lap_count = 3;
    report.source_count = 1;
    // The existing file gets the "read again" line; the missing file and the folder both get the
    // "source file is gone" line.
    report.marked_for_reimport = {present, dir / "gone.ibt", dir.path()};
    EXPECT_EQ(rebuild_text_in(Language::En, "L", report),
              "Rebuilt the library index L: 3 laps from 1 file (3 lap files).\n"
              "  to be read again at the next import: " +
                  present.string() +
                  "\n"
                  "  the source file is gone; the laps from the .lap files remain: " +
                  (dir / "gone.ibt").string() +
                  "\n"
                  "  the source file is gone; the laps from the .lap files remain: " +
                  dir.path().string() + "\n");
    report.marked_for_reimport.clear();
    // With no marked sources only the summary line remains; in Polish 3 takes the few forms
    // "okrążenia" and "pliki".
    EXPECT_EQ(rebuild_text_in(Language::Pl, "L", report),
              "Odtworzono indeks biblioteki L: 3 okrążenia z 1 pliku (3 pliki okrążeń).\n");
    report.lap_files = 1;
    report.lap_count = 1;
    report.source_count = 2;
    EXPECT_EQ(rebuild_text_in(Language::En, "L", report),
              "Rebuilt the library index L: 1 lap from 2 files (1 lap file).\n");
    // Polish genitive after "z" is "plików" for 2, and 5 lap files take the many form "plików
    // okrążeń".
    report.lap_files = 5;
    EXPECT_EQ(rebuild_text_in(Language::Pl, "L", report),
              "Odtworzono indeks biblioteki L: 1 okrążenie z 2 plików (5 plików okrążeń).\n");
    // Only the Polish half of the bilingual warning is printed, after the prefix and the word for
    // skipped.
    EXPECT_EQ(rebuild_warning_line_in(Language::Pl, Bilingual{"x: bad", "x: zły"}),
              "ostrzeżenie: pominięto x: zły\n");
}

TEST(ExcludedText, CountWordsAndUtcDates) {
    // Times are seconds since the epoch: 0 is 1970-01-01, and 86400 * 365 is 1971-01-01 because
    // 1970 was not a leap year.
    const std::vector<Exclusion> list = {{"1-a", "/r/a.ibt", "A", 0},
                                         {"2-b", "/r/b.ibt", "B", 86400 * 365}};
    EXPECT_EQ(excluded_text_in(Language::En, "L", list),
              "Excluded from automatic import: 2 recordings (library L)\n"
              "  A\n    /r/a.ibt (excluded 1970-01-01 00:00:00 UTC)\n"
              "  B\n    /r/b.ibt (excluded 1971-01-01 00:00:00 UTC)\n");
    EXPECT_EQ(excluded_text_in(Language::Pl, "L", {list[0]}),
              "Wykluczone z automatycznego importu: 1 nagranie (biblioteka L)\n"
              "  A\n    /r/a.ibt (wykluczono 1970-01-01 00:00:00 UTC)\n");
    EXPECT_EQ(excluded_text_in(Language::En, "L", {}), "No excluded recordings (library L).\n");
}

TEST(IncludeMatch, StoredPathOrRecordingId) {
    const Exclusion e{"100-abcdef01", "/Tele/Spa.ibt", "label", 5};
    // The stored path matches regardless of letter case and after "." and ".." segments are
    // resolved. Otherwise the recording id must match exactly, and with no id there is no match.
    EXPECT_TRUE(exclusion_matches(e, "/tele/spa.ibt", std::nullopt));
    EXPECT_TRUE(exclusion_matches(e, "/tele/./x/../spa.ibt", std::nullopt));
    EXPECT_TRUE(exclusion_matches(e, "/elsewhere/copy.ibt", std::string("100-abcdef01")));
    EXPECT_FALSE(exclusion_matches(e, "/elsewhere/copy.ibt", std::string("100-abcdef02")));
    EXPECT_FALSE(exclusion_matches(e, "/elsewhere/copy.ibt", std::nullopt));
}

TEST(IncludeText, FailureLinesAndClosingError) {
    // A failed outcome prints its path and error; a successful one prints one line per lifted
    // exclusion, each with its stored path and label.
    IncludeOutcome failed{"rel.ibt", {}, "boom: cause"};
    EXPECT_EQ(include_lines_in(Language::Pl, failed), "błąd: rel.ibt: boom: cause\n");
    IncludeOutcome done{"/a.ibt", {{"1-a", "/a.ibt", "A", 0}, {"1-a", "/b.ibt", "B", 0}}, {}};
    EXPECT_EQ(include_lines_in(Language::En, done),
              "exclusion lifted: /a.ibt \u2014 A\nexclusion lifted: /b.ibt \u2014 B\n");
    EXPECT_EQ(include_failures_text_in(Language::En, 2, 3),
              "failed to lift the exclusion for 2 of 3 paths");
    EXPECT_EQ(include_failures_text_in(Language::Pl, 1, 1),
              "nie udało się zdjąć wykluczenia dla 1 z 1 ścieżek");
}

// read_recording_id answers nullopt for a file of junk bytes, a missing path and a folder, instead
// of failing.
TEST(IncludeRecordingId, NoIdForFoldersJunkOrMissingFiles) {
    TempDir dir;
    write_bytes_file(dir / "junk.ibt", {1, 2, 3});
    EXPECT_EQ(read_recording_id(dir / "junk.ibt"), std::nullopt);
    EXPECT_EQ(read_recording_id(dir / "missing.ibt"), std::nullopt);
    EXPECT_EQ(read_recording_id(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace qel
