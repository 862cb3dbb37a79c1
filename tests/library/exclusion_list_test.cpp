/*
 * Tests the exclusion list under "excluded" in a library folder's settings.json.
 * parse_exclusion_list is lenient and skips bad elements with bilingual warnings.
 * read_settings_object and take_exclusion_list are strict: they fail with CorruptSettings, keep
 * invalid elements in their place as KeptElement and merge duplicate recordings.
 * settings_document_to_json writes the other members in key order and the list last, and
 * lift_exclusions and change_exclusion_list rewrite the file under the library lock. The last
 * tests bound the memory and time of a write-back when the file holds many number texts kept as
 * written.
 */
#include "library/exclusion_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "analysis/memory_cap.h"
#include "platform/monotonic_clock.h"
#include "support/ibt_writer.h"
#include "support/settings_text.h"
#include "support/special_files.h"

namespace qel {
namespace {

// Parses text for the lenient reader; a parse failure is reported against the text.
JsonValue json(const std::string& text) {
    auto doc = parse_json(text);
    EXPECT_TRUE(doc.ok()) << text;
    return doc->value();
}

TEST(ExclusionList, LenientReadSkipsWithWarnings) {
    // Only the first two elements survive. The second copy of 1-aaaaaaaa is dropped and the first
    // copy's label is kept. The blank recording, the bare 7, the fractional time, the five-item
    // array and the time one past the int64 maximum each give one warning.
    const JsonValue list = json(R"([
        {"recording": "1-aaaaaaaa", "path": "/t/a.ibt", "label": "L", "excluded_unix": -1},
        ["2-bbbbbbbb"],
        {"recording": "1-aaaaaaaa", "label": "second copy"},
        {"recording": " "},
        7,
        {"recording": "3-cccccccc", "excluded_unix": 1.5},
        ["4-dddddddd", "/p", "l", 1, "fifth"],
        {"recording": "5-eeeeeeee", "excluded_unix": 9223372036854775808}
    ])");
    std::vector<Bilingual> warnings;
    auto out = parse_exclusion_list(&list, warnings);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Exclusion{"1-aaaaaaaa", "/t/a.ibt", "L", -1}));
    // The one-item array form gives the recording alone, with an empty path and label and a time
    // of 0.
    EXPECT_EQ(out[1], (Exclusion{"2-bbbbbbbb", "", "", 0}));
    ASSERT_EQ(warnings.size(), 5u);  // the duplicate goes silently
    // A warning quotes the element as compact JSON.
    EXPECT_EQ(warnings[0].en, "skipped an invalid exclusion {\"recording\":\" \"}");
    EXPECT_EQ(warnings[1].pl, "pominięto niepoprawne wykluczenie 7");

    warnings.clear();
    const JsonValue object = json(R"({"a": 1})");
    // A list that is not an array gives one warning and nothing else; nullptr, meaning no list,
    // gives neither.
    EXPECT_TRUE(parse_exclusion_list(&object, warnings).empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].en, "the exclusion list {\"a\":1} is not an array, skipping it");
    warnings.clear();
    EXPECT_TRUE(parse_exclusion_list(nullptr, warnings).empty());
    EXPECT_TRUE(warnings.empty());
}

TEST(ExclusionList, StrictReadErrors) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // No file: an empty object and list.
    auto none = read_settings_object(path);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    struct Case {
        std::string text;
        const char* reason_en;  // the start of the reason
    };
    // The NUL case is built with an explicit length of 10, so the NUL and "garbage" reach the
    // file. The empty reason for "{" matches any message.
    const Case cases[] = {
        {"{", ""},
        {std::string("{}\0garbage", 10), "trailing characters at line 1 column 3"},
        {"[1]", "a JSON object was expected"},
        {R"({"excluded": null})", "the exclusion list null is not an array"},
        {R"({"excluded": {"a": 1}})", "the exclusion list {\"a\":1} is not an array"},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        auto object = read_settings_object(path);
        // A read failure is passed on as the same Err, so errors from both stages are checked in
        // one place.
        Result<std::vector<ExclusionElement>, LibraryError> list =
            object ? take_exclusion_list(*object, path)
                   : Result<std::vector<ExclusionElement>, LibraryError>(Err{object.error()});
        ASSERT_FALSE(list.ok()) << c.text;
        ASSERT_TRUE(list.error().is<LibraryError::CorruptSettings>()) << c.text;
        const auto& reason = list.error().as<LibraryError::CorruptSettings>().reason;
        EXPECT_EQ(reason.en.rfind(c.reason_en, 0), 0u) << reason.en;
    }
}

// With repeated keys the later value wins, at the top level ("theme") and inside an element
// ("recording"), and the written text has each key once.
TEST(ExclusionList, RepeatedKeyIsReadAsItsLaterValueAndWrittenBackOnce) {
    TempDir dir;
    const auto path = dir / "settings.json";
    std::ofstream(path, std::ios::binary) << R"({"theme": "dark", "excluded": [
        {"recording": " ", "path": "/t/a.ibt", "recording": "1-aaaaaaaa"}], "theme": "light"})";
    auto object = read_settings_object(path);
    ASSERT_TRUE(object.ok()) << object.error().display();
    auto list = take_exclusion_list(*object, path);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(usable_exclusions(*list).size(), 1u);
    // Missing label and time take "" and 0.
    EXPECT_EQ(*usable_exclusions(*list)[0], (Exclusion{"1-aaaaaaaa", "/t/a.ibt", "", 0}));

    SettingsDocument doc;
    doc.other = std::move(*object);
    doc.excluded = std::move(*list);
    auto text = settings_document_to_json(doc);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({
  "theme": "light",
  "excluded": [
    {
      "recording": "1-aaaaaaaa",
      "path": "/t/a.ibt",
      "label": "",
      "excluded_unix": 0
    }
  ]
})");
}

TEST(ExclusionList, WrittenBackKeepsEveryMemberAndInvalidElements) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // The write-back drops "2.50" to "2.5" and sorts nested keys. It keeps the invalid "bad"
    // element in its place as read, and writes the array form as an object. Of the duplicates the
    // first is kept, so "dup" is lost.
    std::ofstream(path, std::ios::binary) << R"({"zeta": 2.50, "excluded": [
        {"recording": "1-aaaaaaaa", "path": "/t/a.ibt"},
        {"recording": "bad", "excluded_unix": 1.5},
        {"recording": "1-aaaaaaaa", "label": "dup"},
        ["2-bbbbbbbb", "/t/b.ibt", "B", -1]
    ], "alpha": {"y": [1, {"b": null, "a": "x"}], "x": true}, "theme": "dark"})";
    auto object = read_settings_object(path);
    ASSERT_TRUE(object.ok());
    auto list = take_exclusion_list(*object, path);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 3u);  // the duplicate merged, the invalid one kept in place
    EXPECT_TRUE(std::holds_alternative<KeptElement>((*list)[1]));
    EXPECT_EQ(usable_exclusions(*list).size(), 2u);

    SettingsDocument doc;
    doc.other = std::move(*object);
    doc.excluded = std::move(*list);
    auto text = settings_document_to_json(doc);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({
  "alpha": {
    "x": true,
    "y": [
      1,
      {
        "a": "x",
        "b": null
      }
    ]
  },
  "theme": "dark",
  "zeta": 2.5,
  "excluded": [
    {
      "recording": "1-aaaaaaaa",
      "path": "/t/a.ibt",
      "label": "",
      "excluded_unix": 0
    },
    {
      "recording": "bad",
      "excluded_unix": 1.5
    },
    {
      "recording": "2-bbbbbbbb",
      "path": "/t/b.ibt",
      "label": "B",
      "excluded_unix": -1
    }
  ]
})");
    // Read back: the same list, so nothing would be written again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *text;
    auto again_object = read_settings_object(path);
    ASSERT_TRUE(again_object.ok());
    auto again = take_exclusion_list(*again_object, path);
    ASSERT_TRUE(again.ok());
    // The re-read list equals the written one, so a caller comparing with exclusions_equal skips a
    // second write.
    EXPECT_TRUE(exclusions_equal(doc.excluded, *again));

    auto set = load_excluded_recordings(dir.path());
    ASSERT_TRUE(set.ok());
    // The set holds only usable recordings; the kept "bad" element is not among them.
    EXPECT_EQ(*set, (ExclusionSet{"1-aaaaaaaa", "2-bbbbbbbb"}));
}

// Paths are compared with the separator style normalised: "/t//x" equals "/t/x". The time still
// counts, and lists of different length differ.
TEST(ExclusionList, EqualityIgnoresSeparatorStyleOfPaths) {
    std::vector<ExclusionElement> a, b;
    a.emplace_back(Exclusion{"1-a", "/t//x/a.ibt", "L", 1});
    b.emplace_back(Exclusion{"1-a", "/t/x/a.ibt", "L", 1});
    EXPECT_TRUE(exclusions_equal(a, b));
    std::get<Exclusion>(b[0]).excluded_unix = 2;
    EXPECT_FALSE(exclusions_equal(a, b));
    EXPECT_FALSE(exclusions_equal(a, {}));
}

// A path that is not valid UTF-8 makes the whole serialisation fail with this message instead of
// writing the path.
TEST(ExclusionList, PathThatIsNotUtf8CannotBeWritten) {
    SettingsDocument doc;
    doc.excluded.push_back(Exclusion{"1-a", test::not_unicode_path("/t/", ".ibt"), "", 0});
    auto text = settings_document_to_json(doc);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

TEST(ExclusionList, CorruptSettingsMakeTheSetUnreadable) {
    TempDir dir;
    std::ofstream(dir / "settings.json", std::ios::binary) << "[1]";
    auto set = load_excluded_recordings(dir.path());
    ASSERT_FALSE(set.ok());
    // The message is the settings path, then ": " and the reason.
    EXPECT_EQ(set.error().en, (dir / "settings.json").string() + ": a JSON object was expected");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(LiftExclusions, OnlyExcludedRecordingsAreLiftedAndOtherMembersKept) {
    TempDir dir;
    const auto path = dir / "settings.json";
    // Nothing excluded: no lock, no file written.
    auto none = lift_exclusions(dir.path(), {"1-aaaaaaaa"});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->lifted.empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    std::ofstream(path, std::ios::binary) << R"({"theme": "dark", "excluded": [
        {"recording": "1-aaaaaaaa", "path": "/t/a.ibt", "label": "A", "excluded_unix": 5},
        7,
        {"recording": "2-bbbbbbbb", "path": "/t/b.ibt", "label": "B", "excluded_unix": 6}]})";
    // Only recordings on the list are lifted; 3-cccccccc was never excluded, so it is missing from
    // the result.
    auto lifted = lift_exclusions(dir.path(), {"1-aaaaaaaa", "3-cccccccc"});
    ASSERT_TRUE(lifted.ok()) << lifted.error().en;
    EXPECT_EQ(lifted->lifted, ExclusionSet{"1-aaaaaaaa"});
    auto object = read_settings_object(path);
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(object->at("theme").value(), "dark");
    auto list = take_exclusion_list(*object, path);
    ASSERT_TRUE(list.ok());
    // After lifting, the invalid 7 moves to index 0, and "theme" survives the rewrite.
    ASSERT_EQ(list->size(), 2u);  // the invalid element stays in its place
    EXPECT_TRUE(std::holds_alternative<KeptElement>((*list)[0]));
    EXPECT_EQ(std::get<Exclusion>((*list)[1]).recording, "2-bbbbbbbb");
}

TEST(LiftExclusions, UnreadableListLiftsNothingAndSaysWhy) {
    TempDir dir;
    std::ofstream(dir / "settings.json", std::ios::binary) << "{";
    // A settings file that cannot be read is not an error: nothing is lifted, and unreadable holds
    // the reason, prefixed by the path.
    auto lifted = lift_exclusions(dir.path(), {"1-aaaaaaaa"});
    ASSERT_TRUE(lifted.ok());
    EXPECT_TRUE(lifted->lifted.empty());
    ASSERT_TRUE(lifted->unreadable.has_value());
    EXPECT_EQ(lifted->unreadable->en.rfind((dir / "settings.json").string() + ": ", 0), 0u);
}

// ---- Write-back of files with many kept number texts -----------------------

// settings.json in a library folder, changed by adding one exclusion.
class KeptTextsWriteBack {
public:
    // Writes the given text as settings.json in a fresh temporary folder, which the object owns.
    explicit KeptTextsWriteBack(const std::string& text) {
        std::ofstream(dir_ / "settings.json", std::ios::binary) << text;
    }

    // Adds the exclusion, or takes it off again when it is on the list.
    Result<void, LibraryError> toggle() {
        // The change must run under the library lock; failing to take it within the timeout is
        // returned as the error.
        auto lock = take_library_lock(dir_.path(), k_library_lock_timeout);
        if (!lock) return Err{std::move(lock).error()};
        // Adds one exclusion to an empty list and clears a non-empty one, so repeated calls
        // alternate and each call writes the file.
        return change_exclusion_list(dir_.path(), *lock, [](std::vector<ExclusionElement>& list) {
            if (list.empty())
                list.emplace_back(Exclusion{"1-a", {}, "", 0});
            else
                list.clear();
        });
    }

    // Reads the file back byte for byte, for exact comparison with the expected text.
    std::string written() const {
        std::ifstream in(dir_ / "settings.json", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    TempDir dir_;
};

// The pretty text of a member holding `count` numbers written as `number`.
std::string written_number_list(const std::string& key, std::size_t count,
                                const std::string& number) {
    // Builds the pretty-printed member with a two-space indent for the key and four for each
    // number, and a comma after all but the last. Count 2 with "0" gives "  \"k\": [\n    0,\n
    // 0\n  ]".
    std::string text = "  \"" + key + "\": [\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "    " + number + (i + 1 < count ? ",\n" : "\n");
    return text + "  ]";
}

// The expected tail after one toggle: the added exclusion, whose empty path is written as "", then
// the closing brace.
const char* const k_added_exclusion = R"(  "excluded": [
    {
      "recording": "1-a",
      "path": "",
      "label": "",
      "excluded_unix": 0
    }
  ]
})";

TEST(ExclusionList, LongKeyAboveManyKeptNumbersIsNotCopiedForEachNumber) {
    // 20,000 numbers below one key of 100,000 characters: a copy of the key
    // per number would be 2 GB; the file is 240 KB.
    const std::string key(100'000, 'k');
    KeptTextsWriteBack file(test::long_key_settings(key.size(), 20'000, "1e999"));
    Result<void, LibraryError> changed = Ok{};
    {
        // Caps the address space at 64 MiB, 67,108,864 bytes, for the write-back; the test is
        // skipped where a cap cannot be set.
        memory_cap::AddressSpaceCap cap(64ull << 20);
        if (!cap.active()) GTEST_SKIP() << cap.skip_reason();
        // Assigned inside the block so the cap is lifted before the assertions format their
        // messages.
        changed = file.toggle();
    }
    ASSERT_TRUE(changed.ok()) << changed.error().chain_text(Language::En);
    // "1e999" is written back exactly as it was read, not rewritten as a number.
    EXPECT_EQ(file.written(),
              "{\n" + written_number_list(key, 20'000, "1e999") + ",\n" + k_added_exclusion);
}

TEST(ExclusionList, RepeatedKeyBesideManyKeptNumbersTakesAboutTheTimeOfZeros) {
    // A key whose name starts the name of the key above 10,000 kept numbers,
    // replaced 10,000 times: dropping each replaced member's texts must not
    // look at the texts of the other key. Against the same file with zeros,
    // best of three runs each; a loaded machine stretches both, so a round
    // beyond the bound is run again, up to five rounds. A search through the
    // other key's texts at every repeat takes a hundred times the zeros' time;
    // the bound is ten times, far from both (the benchmark measures the
    // figure itself: about twice).
    constexpr std::size_t k_numbers = 10'000;
    // The two files differ only in the number text, so the timings compare the cost of keeping
    // texts.
    KeptTextsWriteBack kept(test::repeated_key_settings(k_numbers, k_numbers, "1e-999"));
    KeptTextsWriteBack zeros(test::repeated_key_settings(k_numbers, k_numbers, "0.0"));
    // Takes the fastest of three timed toggles; the first run sets the starting value.
    auto best_of_three = [](KeptTextsWriteBack& file) {
        std::int64_t best = 0;
        for (int run = 0; run < 3; ++run) {
            const std::int64_t start = monotonic_now_ns();
            auto changed = file.toggle();
            const std::int64_t took = monotonic_now_ns() - start;
            EXPECT_TRUE(changed.ok()) << changed.error().chain_text(Language::En);
            best = run == 0 ? took : std::min(best, took);
        }
        return best;
    };
    std::int64_t kept_ns = 0;
    std::int64_t zeros_ns = 0;
    // Each round times both files again; the loop stops at the first round within the bound, and
    // the check below uses the last round's figures.
    for (int round = 0; round < 5; ++round) {
        zeros_ns = best_of_three(zeros);
        kept_ns = best_of_three(kept);
        if (kept_ns <= 10 * zeros_ns) break;
    }
    EXPECT_LE(kept_ns, 10 * zeros_ns)
        << "kept texts " << kept_ns / 1'000'000 << " ms, zeros " << zeros_ns / 1'000'000 << " ms";
    // A fresh file toggled once checks the text: the repeated key appears once with its final
    // value of 0, and "ab" keeps its number texts.
    KeptTextsWriteBack once(test::repeated_key_settings(k_numbers, k_numbers, "1e-999"));
    ASSERT_TRUE(once.toggle().ok());
    EXPECT_EQ(once.written(), "{\n  \"a\": 0,\n" + written_number_list("ab", k_numbers, "1e-999") +
                                  ",\n" + k_added_exclusion);
}

}  // namespace
}  // namespace qel
