// The exclusion list: the member "excluded" of settings.json, the recordings
// that automatic import (folders, patterns, watch) skips. An exclusion names
// a recording by its recording id, so every copy of it is excluded too.
//
// Two reads:
// - strict (`read_settings_file`, `take_exclusion_list`), before any change
//   of the list: a file that cannot be read whole is an error and is never
//   overwritten. Elements the strict read cannot use (a wrong type, a blank
//   recording, `excluded_unix: 1.5`) are kept as they were read, in their
//   place, so writing the list back never drops what the user wrote; they
//   exclude nothing. A repeated recording is merged into its first element.
//   The kept elements are moved out of the file's tree, never copied: a
//   change of the list moves, drops or adds elements, and tells whether it
//   changed the list by where each kept element stood in the file.
// - lenient (`parse_exclusion_list`), for showing the settings: problems are
//   warnings and bad elements are left out.
//
// settings.json as the exclusion commands write it: a pretty JSON object,
// every other member first in byte order of its key (nested object keys in
// byte order too), then "excluded" last; no final newline. Values are
// written in the writer's own forms, except a number an f64 cannot hold: one
// beyond its range (1e999), which the reader holds as an infinity, or one
// too small for it (2.5e-999), which the reader holds as a zero. It is written
// back as the text it was read from, wherever it stands, so a write-back
// never turns a value the user wrote into null or 0.0.
//
// Memory running out while the file is read, the list changed or the text
// made and written is a Read or Write error of settings.json, never an abort:
// the value trees are moved, never copied, and every one of them is held by
// a JsonTree, which takes it apart without allocating however the work ends
// (json_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "library/library_error.h"
#include "library/library_lock.h"
#include "model/bilingual.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/result.h"

namespace qel {

struct Exclusion {
    std::string recording;  // recording id "{start_unix}-{hash}"
    std::filesystem::path path;
    std::string label;
    std::int64_t excluded_unix = 0;

    bool operator==(const Exclusion&) const = default;
};

// An element of the list that the strict read cannot use, kept as it was
// read, with the texts of its numbers an f64 cannot hold (the element's node;
// held apart, as few elements have any, so that a list of many kept elements
// takes little more than their trees). It moves and is never changed: a
// change of the list that wants another element puts a new one in its place.
class KeptElement {
public:
    // `read_place`: its index in the file's list, given by the strict read
    // alone; none for an element that was not read.
    KeptElement(JsonTree value, JsonNumberTexts number_texts,
                std::optional<std::size_t> read_place = std::nullopt)
        : value_(std::move(value)), read_place_(read_place) {
        if (!(number_texts == JsonNumberTexts{}))
            number_texts_ = std::make_unique<JsonNumberTexts>(std::move(number_texts));
    }

    const JsonValue& value() const { return value_.value(); }
    // The texts of its numbers an f64 cannot hold; nullptr when it has none.
    const JsonNumberTexts* number_texts() const { return number_texts_.get(); }
    std::optional<std::size_t> read_place() const { return read_place_; }

    // By value and texts, wherever they were read.
    bool operator==(const KeptElement& other) const {
        if (!(value_ == other.value_)) return false;
        if (!number_texts_ || !other.number_texts_) return !number_texts_ && !other.number_texts_;
        return *number_texts_ == *other.number_texts_;
    }

private:
    JsonTree value_;
    std::unique_ptr<JsonNumberTexts> number_texts_;
    std::optional<std::size_t> read_place_;
};

// One element of the list as the strict read keeps it: a usable exclusion,
// or the element as it was read.
using ExclusionElement = std::variant<Exclusion, KeptElement>;

// Recording ids, ordered byte by byte.
using ExclusionSet = std::set<std::string>;

// The top-level members of settings.json, ordered byte by byte by key.
using SettingsObject = std::map<std::string, JsonTree>;

struct SettingsDocument {
    SettingsObject other;  // every member but "excluded"
    std::vector<ExclusionElement> excluded;
    // The texts of the numbers an f64 cannot hold in the file: the node of
    // its root, whose members are those of `other`.
    JsonNumberTexts number_texts;
};

// settings.json as the strict read found it.
struct SettingsFile {
    SettingsObject object;
    JsonNumberTexts number_texts;  // the root node of the file's (json_reader.h)
};

// The strict read of settings.json: an empty object when the file (or its
// folder) does not exist; Read or CorruptSettings otherwise.
Result<SettingsFile, LibraryError> read_settings_file(const std::filesystem::path& settings);
// Its object alone.
Result<SettingsObject, LibraryError> read_settings_object(const std::filesystem::path& settings);

// The strict read of the list in `object`, taken out of it: the member
// "excluded" leaves `object`, and its node leaves `root_texts` (the root node
// of the file's number texts, if given); the elements kept as read move into
// the list with their texts. An error (CorruptSettings; `settings` only
// names it) leaves both as they were; a failed allocation leaves them in
// part taken.
Result<std::vector<ExclusionElement>, LibraryError> take_exclusion_list(
    SettingsObject& object, const std::filesystem::path& settings,
    JsonNumberTexts* root_texts = nullptr);

// The lenient read: `value` is the member "excluded" or none. One warning is
// appended per skipped element, or one for a value that is not an array.
std::vector<Exclusion> parse_exclusion_list(const JsonValue* value,
                                            std::vector<Bilingual>& warnings);

// Takes off `list` the usable exclusions that `matches` accepts, and returns
// them in list order; the other elements keep their order, moved within the
// list.
std::vector<Exclusion> take_exclusions_if(std::vector<ExclusionElement>& list,
                                          const std::function<bool(const Exclusion&)>& matches);

// The text of settings.json, or the writer's failure (a path that is not
// valid UTF-8).
Result<std::string, std::string> settings_document_to_json(const SettingsDocument& doc);

// One exclusion as a JSON object with its four keys in order.
void write_exclusion_json(JsonWriter& w, const Exclusion& exclusion);

// Equal element by element: exclusions by recording, path (by components),
// label and time; kept elements by value. Lists of different lengths differ.
bool exclusions_equal(const std::vector<ExclusionElement>& a,
                      const std::vector<ExclusionElement>& b);

// The usable exclusions of a strictly read list.
std::vector<const Exclusion*> usable_exclusions(const std::vector<ExclusionElement>& list);

// Compact JSON text of a value, as the warnings show it.
std::string compact_json_text(const JsonValue& value);

// settings.json in a library folder.
std::filesystem::path settings_path(const std::filesystem::path& library);

// The recording ids excluded in the library's settings.json (strict read,
// no lock), or why the list could not be read.
Result<ExclusionSet, Bilingual> load_excluded_recordings(const std::filesystem::path& library);

// Changes the list in the library's settings.json while the caller holds the
// library lock: reads the file strictly (an error ends the change before
// anything is written), applies `change` to the list, and writes the file
// back atomically only when the list differs, keeping every other member.
// The list differs when an element was added or dropped, the kept elements
// stand in another order, or a usable exclusion is not equal to the one in
// its place (by `exclusions_equal`'s rules); a kept element put in the place
// of another counts as a change even when its value is the same.
Result<void, LibraryError> change_exclusion_list(
    const std::filesystem::path& library, const LibraryLock& held,
    const std::function<void(std::vector<ExclusionElement>&)>& change);

struct LiftedExclusions {
    // The recordings that were on the list and are off it now.
    ExclusionSet lifted;
    // Why the list could not be read in the quick check without the lock:
    // nothing was lifted then; the caller warns once.
    std::optional<Bilingual> unreadable;
};

// Takes the given recordings off the exclusion list. Without the lock first:
// when none of them is excluded (the normal case) nothing is locked or
// written. Otherwise under the library lock (10 s), reading the list again.
// A failure there is "failed to lift the exclusion of the recording: {}".
Result<LiftedExclusions, Bilingual> lift_exclusions(const std::filesystem::path& library,
                                                    const ExclusionSet& recordings);

}  // namespace qel
