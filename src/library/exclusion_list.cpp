#include "library/exclusion_list.h"

#include <algorithm>
#include <limits>
#include <new>

#include "library/atomic_write.h"
#include "library/library_folder.h"
#include "model/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// An element in one of the accepted forms: an object with any of the four
// keys, or an array of at most four values in key order; a present value must
// have its key's type (excluded_unix: an integer within i64).
std::optional<Exclusion> read_exclusion(const JsonValue& v) {
    Exclusion out;
    auto take_text = [](const JsonValue& x, std::string& to) {
        if (!x.is_string()) return false;
        to = x.get_ref<const std::string&>();
        return true;
    };
    auto take_path = [](const JsonValue& x, std::filesystem::path& to) {
        if (!x.is_string()) return false;
        to = path_from_utf8(x.get_ref<const std::string&>());
        return true;
    };
    auto take_time = [](const JsonValue& x, std::int64_t& to) {
        if (x.is_number_integer() && !x.is_number_unsigned()) {
            to = x.get<std::int64_t>();
            return true;
        }
        if (x.is_number_unsigned()) {
            const auto u = x.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return false;
            }
            to = static_cast<std::int64_t>(u);
            return true;
        }
        return false;
    };
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& k = it.key();
            bool ok = true;
            if (k == "recording")
                ok = take_text(*it, out.recording);
            else if (k == "path")
                ok = take_path(*it, out.path);
            else if (k == "label")
                ok = take_text(*it, out.label);
            else if (k == "excluded_unix")
                ok = take_time(*it, out.excluded_unix);
            if (!ok) return std::nullopt;
        }
        return out;
    }
    if (v.is_array()) {
        if (v.size() > 4) return std::nullopt;
        bool ok = true;
        if (v.size() > 0) ok = ok && take_text(v[0], out.recording);
        if (v.size() > 1) ok = ok && take_path(v[1], out.path);
        if (v.size() > 2) ok = ok && take_text(v[2], out.label);
        if (v.size() > 3) ok = ok && take_time(v[3], out.excluded_unix);
        if (!ok) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

bool is_blank(const std::string& text) { return trim_white_space(text).empty(); }

// The usable exclusion of an element: read in an accepted form and not blank.
std::optional<Exclusion> usable(const JsonValue& v) {
    auto e = read_exclusion(v);
    if (!e || is_blank(e->recording)) return std::nullopt;
    return e;
}

enum class KeyOrder : std::uint8_t { AsRead, Bytes };

// Writes a value of settings.json, the keys of its objects as read or in
// byte order; a number an f64 cannot hold goes back as the text it was read
// from, kept in `texts`, the value's node (nullptr: no text kept within it).
// `flush()` runs after each member and element, at every depth.
template <class Flush>
void write_settings_value(JsonWriter& w, const JsonValue& v, const JsonNumberTexts* texts,
                          KeyOrder order, Flush& flush) {
    if (v.is_object()) {
        std::vector<std::pair<const std::string*, const JsonValue*>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &*it);
        if (order == KeyOrder::Bytes)
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
        w.begin_object();
        for (const auto& [key, value] : members) {
            w.key(*key);
            write_settings_value(w, *value, texts ? texts->member(*key) : nullptr, order, flush);
            flush();
        }
        w.end_object();
    } else if (v.is_array()) {
        w.begin_array();
        for (std::size_t i = 0; i < v.size(); ++i) {
            write_settings_value(w, v[i], texts ? texts->element(i) : nullptr, order, flush);
            flush();
        }
        w.end_array();
    } else if (const std::string* text = kept_number_text(texts, v)) {
        w.number_text(*text);
    } else {
        write_json_tree(w, v);
    }
}

// The text of `doc` through `w` (see settings_document_to_json); `flush()`
// runs after each member and element, at every depth.
template <class Flush>
void write_settings_document(JsonWriter& w, const SettingsDocument& doc, Flush& flush) {
    w.begin_object();
    for (const auto& [key, value] : doc.other) {
        w.key(key);
        write_settings_value(w, value.value(), doc.number_texts.member(key), KeyOrder::Bytes,
                             flush);
        flush();
    }
    w.key("excluded");
    w.begin_array();
    for (const ExclusionElement& e : doc.excluded) {
        if (const Exclusion* x = std::get_if<Exclusion>(&e)) {
            write_exclusion_json(w, *x);
        } else {
            // Exactly as it was read.
            const KeptElement& kept = std::get<KeptElement>(e);
            write_settings_value(w, kept.value(), kept.number_texts(), KeyOrder::AsRead, flush);
        }
        flush();
    }
    w.end_array();
    w.end_object();
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    // By components: doubled and trailing separators make no difference.
    auto ia = a.begin(), ib = b.begin();
    auto skip_empty = [](auto& it, const auto& end) {
        while (it != end && it->empty()) ++it;
    };
    while (true) {
        skip_empty(ia, a.end());
        skip_empty(ib, b.end());
        if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
        if (*ia != *ib) return false;
        ++ia;
        ++ib;
    }
}

bool exclusion_equal(const Exclusion& x, const Exclusion& y) {
    return x.excluded_unix == y.excluded_unix && x.recording == y.recording &&
           x.label == y.label && paths_equal(x.path, y.path);
}

// What a list held, to tell whether a change changed it without a copy of
// its kept elements: the usable exclusions, and for each element the place
// that a kept one had in the file (`k_usable` for a usable one).
struct ListShape {
    static constexpr std::size_t k_usable = std::numeric_limits<std::size_t>::max();
    std::vector<Exclusion> usable;
    std::vector<std::size_t> places;
};

ListShape shape_of(const std::vector<ExclusionElement>& list) {
    ListShape shape;
    shape.places.reserve(list.size());
    for (const ExclusionElement& element : list) {
        if (const Exclusion* x = std::get_if<Exclusion>(&element)) {
            shape.usable.push_back(*x);
            shape.places.push_back(ListShape::k_usable);
        } else {
            // A list as read: every kept element has its place.
            shape.places.push_back(
                std::get<KeptElement>(element).read_place().value_or(ListShape::k_usable));
        }
    }
    return shape;
}

// Whether `list` holds what `before` says it held.
bool has_shape(const std::vector<ExclusionElement>& list, const ListShape& before) {
    if (list.size() != before.places.size()) return false;
    std::size_t usable = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const Exclusion* x = std::get_if<Exclusion>(&list[i])) {
            if (before.places[i] != ListShape::k_usable ||
                !exclusion_equal(*x, before.usable[usable++]))
                return false;
        } else if (std::get<KeptElement>(list[i]).read_place() != before.places[i]) {
            return false;
        }
    }
    return true;
}

// read_settings_file without the handling of a failed allocation.
Result<SettingsFile, LibraryError> read_settings_unguarded(const std::filesystem::path& settings) {
    auto bytes = read_whole_file(settings);
    if (!bytes) {
        if (bytes.error().not_found() || bytes.error().not_a_folder()) return SettingsFile{};
        return Err{LibraryError::Read{settings, bytes.error()}};
    }
    // The file is read as a map: a repeated key's later value counts.
    auto doc = parse_json(*bytes, JsonRules::Map);
    if (!doc && doc.error().out_of_memory)
        return Err{LibraryError::Read{settings, OsError::no_memory()}};
    if (!doc) {
        const std::string reason = doc.error().display();
        return Err{LibraryError::CorruptSettings{settings, {reason, reason}}};
    }
    JsonValue& root = doc->value_to_take();
    if (!root.is_object()) {
        return Err{LibraryError::CorruptSettings{
            settings, {"a JSON object was expected", "oczekiwano obiektu JSON"}}};
    }
    // The members move: a copy of a large tree would double the memory.
    SettingsFile out;
    for (auto& [key, value] : root.get_ref<JsonValue::object_t&>())
        out.object.emplace(key, JsonTree(std::move(value)));
    out.number_texts = std::move(doc->number_texts_to_take());
    return out;
}

Bilingual corrupt_reason_not_array(const JsonValue& v) {
    const std::string text = compact_json_text(v);
    return {"the exclusion list " + text + " is not an array",
            "lista wykluczeń " + text + " nie jest tablicą"};
}

}  // namespace

std::string compact_json_text(const JsonValue& value) {
    std::string out;
    JsonWriter w(out, JsonStyle::Compact);
    write_json_tree(w, value);
    return out;
}

std::filesystem::path settings_path(const std::filesystem::path& library) {
    return library / "settings.json";
}

// A failed allocation makes the file unreadable, never a broken one.
Result<SettingsFile, LibraryError> read_settings_file(const std::filesystem::path& settings) {
    try {
        return read_settings_unguarded(settings);
    } catch (const std::bad_alloc&) {
        return Err{LibraryError::Read{settings, OsError::no_memory()}};
    }
}

Result<SettingsObject, LibraryError> read_settings_object(const std::filesystem::path& settings) {
    auto file = read_settings_file(settings);
    if (!file) return Err{std::move(file).error()};
    return std::move(file->object);
}

Result<std::vector<ExclusionElement>, LibraryError> take_exclusion_list(
    SettingsObject& object, const std::filesystem::path& settings, JsonNumberTexts* root_texts) {
    std::vector<ExclusionElement> out;
    auto found = object.find("excluded");
    if (found == object.end()) return out;
    JsonValue& list = found->second.value_to_take();
    if (!list.is_array()) {
        return Err{LibraryError::CorruptSettings{settings, corrupt_reason_not_array(list)}};
    }
    JsonNumberTexts list_texts = root_texts ? root_texts->take_member("excluded") : JsonNumberTexts{};
    auto& elements = list.get_ref<JsonValue::array_t&>();
    std::set<std::string> seen;
    out.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto e = usable(elements[i]);
        if (!e) {
            // Kept as read, moved out of the file's tree; excludes nothing.
            out.emplace_back(std::in_place_type<KeptElement>, JsonTree(std::move(elements[i])),
                             list_texts.take_element(i), i);
            continue;
        }
        if (!seen.insert(e->recording).second) continue;  // the first one wins
        out.emplace_back(std::move(*e));
    }
    object.erase(found);
    return out;
}

std::vector<Exclusion> parse_exclusion_list(const JsonValue* value,
                                            std::vector<Bilingual>& warnings) {
    std::vector<Exclusion> out;
    if (value == nullptr) return out;
    if (!value->is_array()) {
        const std::string text = compact_json_text(*value);
        warnings.push_back({"the exclusion list " + text + " is not an array, skipping it",
                            "lista wykluczeń " + text + " nie jest tablicą, pomijam ją"});
        return out;
    }
    std::set<std::string> seen;
    for (const JsonValue& element : *value) {
        auto e = usable(element);
        if (!e) {
            const std::string text = compact_json_text(element);
            warnings.push_back({"skipped an invalid exclusion " + text,
                                "pominięto niepoprawne wykluczenie " + text});
            continue;
        }
        if (!seen.insert(e->recording).second) continue;
        out.push_back(std::move(*e));
    }
    return out;
}

std::vector<Exclusion> take_exclusions_if(std::vector<ExclusionElement>& list,
                                          const std::function<bool(const Exclusion&)>& matches) {
    std::vector<Exclusion> taken;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (Exclusion* x = std::get_if<Exclusion>(&list[i]); x != nullptr && matches(*x)) {
            taken.push_back(std::move(*x));
            continue;
        }
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    return taken;
}

void write_exclusion_json(JsonWriter& w, const Exclusion& exclusion) {
    w.begin_object();
    w.key("recording");
    w.string_value(exclusion.recording);
    w.key("path");
    w.string_value(path_exact_text(exclusion.path));
    w.key("label");
    w.string_value(exclusion.label);
    w.key("excluded_unix");
    w.int_value(exclusion.excluded_unix);
    w.end_object();
}

Result<std::string, std::string> settings_document_to_json(const SettingsDocument& doc) {
    for (const ExclusionElement& e : doc.excluded) {
        if (const Exclusion* x = std::get_if<Exclusion>(&e)) {
            if (!path_utf8(x->path)) {
                return Err{std::string("path contains invalid UTF-8 characters")};
            }
        }
    }
    // The text is made twice: first a piece at a time, only to learn its
    // length, so that the string that holds it is allocated once (a string
    // that grows holds its old and its new room at once, up to three times
    // the text beside the trees).
    std::size_t length = 0;
    {
        std::string piece;
        JsonWriter measure(piece, JsonStyle::Pretty);
        auto counted = [&] {
            length += piece.size();
            piece.clear();
        };
        write_settings_document(measure, doc, counted);
        counted();
    }
    std::string out;
    out.reserve(length);
    JsonWriter w(out, JsonStyle::Pretty);
    auto nothing = [] {};
    write_settings_document(w, doc, nothing);
    if (w.failure()) return Err{*w.failure()};
    return out;
}

bool exclusions_equal(const std::vector<ExclusionElement>& a,
                      const std::vector<ExclusionElement>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Exclusion* x = std::get_if<Exclusion>(&a[i]);
        const Exclusion* y = std::get_if<Exclusion>(&b[i]);
        if ((x == nullptr) != (y == nullptr)) return false;
        if (x != nullptr) {
            if (!exclusion_equal(*x, *y)) return false;
        } else if (std::get<KeptElement>(a[i]).value() != std::get<KeptElement>(b[i]).value()) {
            return false;
        }
    }
    return true;
}

std::vector<const Exclusion*> usable_exclusions(const std::vector<ExclusionElement>& list) {
    std::vector<const Exclusion*> out;
    for (const ExclusionElement& e : list) {
        if (const Exclusion* x = std::get_if<Exclusion>(&e)) out.push_back(x);
    }
    return out;
}

// A failed allocation makes the list unreadable, as it makes the file.
Result<ExclusionSet, Bilingual> load_excluded_recordings(const std::filesystem::path& library) {
    const std::filesystem::path path = settings_path(library);
    auto chain = [](const LibraryError& e) {
        return Bilingual{e.chain_text(Language::En), e.chain_text(Language::Pl)};
    };
    auto corrupt = [](const LibraryError& e) {
        const auto& c = e.as<LibraryError::CorruptSettings>();
        const std::string p = path_to_utf8(c.path);
        return Bilingual{p + ": " + c.reason.en, p + ": " + c.reason.pl};
    };
    try {
        auto read = read_settings_object(path);
        if (!read) {
            if (read.error().is<LibraryError::CorruptSettings>()) return Err{corrupt(read.error())};
            return Err{chain(read.error())};
        }
        auto listed = take_exclusion_list(*read, path);
        if (!listed) return Err{corrupt(listed.error())};
        ExclusionSet out;
        for (const Exclusion* e : usable_exclusions(*listed)) out.insert(e->recording);
        return out;
    } catch (const std::bad_alloc&) {
        return Err{chain(LibraryError::Read{path, OsError::no_memory()})};
    }
}

// A failed allocation is an error of the step that ran out of memory:
// reading (and changing) the list, or making the new text and writing it.
// Every tree lives in a JsonTree, let go of without allocating on every way
// out.
Result<void, LibraryError> change_exclusion_list(
    const std::filesystem::path& library, const LibraryLock& /*held*/,
    const std::function<void(std::vector<ExclusionElement>&)>& change) {
    const std::filesystem::path path = settings_path(library);
    bool writing = false;
    try {
        // Read the file strictly, as it is now, and take the list out of it.
        auto read = read_settings_file(path);
        if (!read) return Err{std::move(read).error()};
        SettingsFile& file = *read;
        auto listed = take_exclusion_list(file.object, path, &file.number_texts);
        if (!listed) return Err{std::move(listed).error()};

        // Change the list; an unchanged list leaves the file as it is.
        const ListShape before = shape_of(*listed);
        change(*listed);
        if (has_shape(*listed, before)) return Ok{};

        // Write every other member back, with the new list last.
        writing = true;
        const SettingsDocument doc{std::move(file.object), std::move(*listed),
                                   std::move(file.number_texts)};
        auto text = settings_document_to_json(doc);
        if (!text) return Err{LibraryError::Write{path, OsError::other(text.error())}};
        if (auto made = ensure_dir(library); !made) return Err{std::move(made).error()};
        return write_file_atomic(path, *text);
    } catch (const std::bad_alloc&) {
        if (writing) return Err{LibraryError::Write{path, OsError::no_memory()}};
        return Err{LibraryError::Read{path, OsError::no_memory()}};
    }
}

Result<LiftedExclusions, Bilingual> lift_exclusions(const std::filesystem::path& library,
                                                    const ExclusionSet& recordings) {
    LiftedExclusions out;
    if (recordings.empty()) return out;

    // Quick check without the lock.
    auto excluded = load_excluded_recordings(library);
    if (!excluded) {
        out.unreadable = std::move(excluded).error();
        return out;
    }
    const bool any = std::any_of(recordings.begin(), recordings.end(),
                                 [&](const std::string& r) { return excluded->count(r) != 0; });
    if (!any) return out;

    // Under the lock, the list as it is now counts.
    auto failed = [](const LibraryError& e) {
        return Bilingual{
            "failed to lift the exclusion of the recording: " + e.chain_text(Language::En),
            "nie udało się zdjąć wykluczenia nagrania: " + e.chain_text(Language::Pl)};
    };
    auto lock = take_library_lock(library, k_library_lock_timeout);
    if (!lock) return Err{failed(lock.error())};
    auto changed = change_exclusion_list(library, *lock, [&](std::vector<ExclusionElement>& list) {
        const auto lifted = take_exclusions_if(
            list, [&](const Exclusion& x) { return recordings.count(x.recording) != 0; });
        for (const Exclusion& x : lifted) out.lifted.insert(x.recording);
    });
    if (!changed) return Err{failed(changed.error())};
    return out;
}

}  // namespace qel
