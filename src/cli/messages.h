// The message catalogue: 173 fixed texts of the command layer, each in
// English and Polish. Every text has one name, an enumerator of `Msg`, and
// code names texts only that way; the enumerator's value is the text's index
// in both language tables (messages.cpp), and those numbers stay fixed. The
// texts are static data; a lookup allocates nothing. Counted words follow the
// plural rule of the language (English: one/many; Polish: one/few/many).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/bilingual.h"

namespace qel {

enum class Msg : std::uint16_t {
    // Help templates (0-2)
    HelpWithCommands = 0,
    HelpWithArguments = 1,
    HelpWithOptions = 2,
    // Top level and shared arguments (3-10)
    QelAbout = 3,
    QelUsage = 4,
    HelpHelp = 5,
    VersionHelp = 6,
    FileValueName = 7,
    FileHelp = 8,
    FilesHelp = 9,
    JsonHelp = 10,
    // Subcommands (11-68)
    InfoAbout = 11,
    InfoUsage = 12,
    ChannelsAbout = 13,
    ChannelsUsage = 14,
    LapsAbout = 15,
    LapsUsage = 16,
    DumpAbout = 17,
    DumpUsage = 18,
    ChannelsValueName = 19,
    DumpChannelsHelp = 20,
    DumpFromHelp = 21,
    DumpToHelp = 22,
    CompareAbout = 23,
    CompareUsage = 24,
    LapValueName = 25,
    CompareLapsHelp = 26,
    StepHelp = 27,
    AtHelp = 28,
    SeriesHelp = 29,
    ExportAbout = 30,
    ExportUsage = 31,
    ExportLapHelp = 32,
    CsvHelp = 33,
    ExportJsonHelp = 34,
    LibraryAbout = 35,
    LibraryUsage = 36,
    LibraryDirHelp = 37,
    PathValueName = 38,
    ImportAbout = 39,
    ImportUsage = 40,
    ImportPathsHelp = 41,
    ListAbout = 42,
    ListUsage = 43,
    TrackValueName = 44,
    TrackFilterHelp = 45,
    CarValueName = 46,
    CarFilterHelp = 47,
    ShowAbout = 48,
    ShowUsage = 49,
    LapIdHelp = 50,
    RebuildAbout = 51,
    RebuildUsage = 52,
    RemoveAbout = 53,
    RemoveUsage = 54,
    RemovePathsHelp = 55,
    ExcludeHelp = 56,
    ExcludedAbout = 57,
    ExcludedUsage = 58,
    IncludeAbout = 59,
    IncludeUsage = 60,
    IncludePathsHelp = 61,
    WatchAbout = 62,
    WatchUsage = 63,
    WatchDirHelp = 64,
    StableSecsHelp = 65,
    ExitAfterHelp = 66,
    RetrySecsHelp = 67,
    WatchJsonHelp = 68,
    // Line prefixes (69-70)
    ErrorPrefix = 69,
    WarningPrefix = 70,
    // Labels, value words and column headings (71-103)
    FileLabel = 71,
    TrackLabel = 72,
    CarLabel = 73,
    DriverLabel = 74,
    RecordsLabel = 75,
    SectorsLabel = 76,
    SessionLabel = 77,
    None = 78,
    Yes = 79,
    No = 80,
    NameHeading = 81,
    TypeHeading = 82,
    UnitHeading = 83,
    DescriptionHeading = 84,
    RecordHeading = 85,
    SizeLabel = 86,
    VersionStatusLabel = 87,
    YamlAreaLabel = 88,
    RecordingTimeLabel = 89,
    LapCountLabel = 90,
    SessionStartLabel = 91,
    SessionEpochLabel = 92,
    SessionIdsLabel = 93,
    TypeCategoryLabel = 94,
    SessionsLabel = 95,
    CurrentSessionLabel = 96,
    TrackIdNameLabel = 97,
    TurnsLabel = 98,
    LengthLabel = 99,
    LatLonLabel = 100,
    RedlineLabel = 101,
    Rpm = 102,
    ForwardGearsLabel = 103,
    // Lap table (104-115)
    LapNumberHeading = 104,
    LapKindHeading = 105,
    TimeHeading = 106,
    InterpolationHeading = 107,
    DifferenceHeading = 108,
    OffTrackHeading = 109,
    IncidentsHeading = 110,
    SamplesHeading = 111,
    SessionTimeHeading = 112,
    MissingChannelsLabel = 113,
    NoLaps = 114,
    LapsLabel = 115,
    // Comparison (116-137)
    AtFinishHeading = 116,
    LapHeading = 117,
    Reference = 118,
    SectorsTitle = 119,
    SectorHeading = 120,
    FromMHeading = 121,
    ToMHeading = 122,
    TheoreticalHeading = 123,
    Total = 124,
    NoCorners = 125,
    ApexHeading = 126,
    BrakingRHeading = 127,
    FullThrottleRHeading = 128,
    LossHeading = 129,
    BrakingDeltaHeading = 130,
    ThrottleDeltaHeading = 131,
    HintHeading = 132,
    TimeSHeading = 133,
    ThrottlePctHeading = 134,
    BrakePctHeading = 135,
    GearHeading = 136,
    SteeringHeading = 137,
    // Dump and export errors (138-139)
    NoRecords = 138,
    OneOutputFormat = 139,
    // Library (140-158)
    RecordingExcludedNote = 140,
    ExclusionLiftedNote = 141,
    FilterLabel = 142,
    LibraryEmpty = 143,
    NoLapMatches = 144,
    FileHeading = 145,
    LapLabel = 146,
    SourceFileLabel = 147,
    NumberKindLabel = 148,
    TimeLabel = 149,
    FlagsLabel = 150,
    SamplesInFileLabel = 151,
    SliceLabel = 152,
    LapFileLabel = 153,
    ColumnsLabel = 154,
    RemovedAndExcluded = 155,
    Removed = 156,
    AutoImportSkipsNote = 157,
    AutoImportAcceptsNote = 158,
    // Watch (159-161)
    RetryAfterChange = 159,
    TimeIsUp = 160,
    WatcherStopped = 161,
    // Counted words (162-172)
    LapOne = 162,
    LapFew = 163,
    LapMany = 164,
    FileOne = 165,
    FileFew = 166,
    FileMany = 167,
    FilesFromOne = 168,
    FilesFromOther = 169,
    RecordingOne = 170,
    RecordingFew = 171,
    RecordingMany = 172,
};
constexpr std::size_t k_message_count = 173;

enum class PluralForm : std::uint8_t { One, Few, Many };

// The text in the process language (`current_language`).
std::string_view catalog_text(Msg id);
// The text in a given language.
std::string_view catalog_text_in(Language lang, Msg id);

// The plural form of a count in the process language / a given language.
PluralForm plural_form(std::uint64_t n);
PluralForm plural_form_in(Language lang, std::uint64_t n);

// Word triples: the One, Few and Many forms of a counted word.
struct WordForms {
    Msg one, few, many;
};
constexpr WordForms k_word_lap{Msg::LapOne, Msg::LapFew, Msg::LapMany};
constexpr WordForms k_word_file{Msg::FileOne, Msg::FileFew, Msg::FileMany};
constexpr WordForms k_word_recording{Msg::RecordingOne, Msg::RecordingFew, Msg::RecordingMany};

// The counted word for n in the process language / a given language.
std::string_view counted_word(const WordForms& forms, std::uint64_t n);
std::string_view counted_word_in(Language lang, const WordForms& forms, std::uint64_t n);

// The file word after "from"/"z" for n files: FilesFromOne for exactly 1, else
// FilesFromOther, in both languages.
std::string_view files_from_word(std::uint64_t n);
std::string_view files_from_word_in(Language lang, std::uint64_t n);

}  // namespace qel
