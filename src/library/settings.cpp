/*
 * Reads settings.json leniently into a Settings value that starts from the defaults. load_settings
 * fills in the default telemetry folder; read_settings_file then reads and parses the whole file,
 * applies each known key on its own, checks the grid step and telemetry folder afterwards, and
 * gathers every problem into one two-language warning prefixed with the file path. A missing file
 * gives the defaults without a warning; an unreadable or corrupt file gives the defaults with a
 * single warning. Running out of memory during the read becomes the unreadable warning.
 */
#include "library/settings.h"

#include <cmath>
#include <new>
#include <string>

#include "model/number_text.h"
#include "platform/file.h"
#include "platform/known_folder.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// The name of a unit variant: a string, or an object with one member whose
// value is null.
std::optional<std::string> variant_name(const JsonValue& value) {
    // The string "dark" and the object {"dark": null} both yield "dark"; an object with more
    // members, or whose one value is not null, is no variant.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && value.size() == 1 && value.begin()->is_null()) {
        return value.begin().key();
    }
    return std::nullopt;
}

const JsonValue* member(const JsonValue& object, const char* key) {
    auto found = object.find(key);
    // Null when the key is absent, so callers can tell a missing key, which stays silent, from one
    // that is present but wrong.
    return found == object.end() ? nullptr : &*found;
}

// W1: the file could not be read (also: no memory for its content).
Bilingual unreadable_warning(const std::string& shown, const OsError& error) {
    return {"cannot read settings " + shown + ": " + error.message_in(Language::En) +
                "; using the defaults",
            "nie można odczytać ustawień " + shown + ": " + error.message_in(Language::Pl) +
                "; używam domyślnych"};
}

std::pair<Settings, std::optional<Bilingual>> read_settings_file(const std::filesystem::path& path,
                                                                 Settings settings);

}  // namespace

std::filesystem::path default_telemetry_dir() {
    const std::filesystem::path tail = std::filesystem::path("iRacing") / "telemetry";
    // Each fallback keeps the iRacing/telemetry tail, so the result is never empty.
    if (auto documents = known_folder(KnownFolder::Documents)) return *documents / tail;
    if (auto profile = known_folder(KnownFolder::Profile)) return *profile / "Documents" / tail;
    return std::filesystem::path("Documents") / tail;
}

Result<Theme, std::string> deserialize_theme(const JsonValue& value) {
    auto name = variant_name(value);
    // An empty optional compares unequal to every string, so a value of any other shape falls
    // through to the error.
    if (name == "system") return Theme::System;
    if (name == "light") return Theme::Light;
    if (name == "dark") return Theme::Dark;
    return Err{std::string("unknown variant, expected one of `system`, `light`, `dark`")};
}

Result<Language, std::string> deserialize_language(const JsonValue& value) {
    auto name = variant_name(value);
    if (name == "en") return Language::En;
    if (name == "pl") return Language::Pl;
    return Err{std::string("unknown variant, expected `en` or `pl`")};
}

std::pair<Settings, std::optional<Bilingual>> load_settings(const std::filesystem::path& library) {
    const std::filesystem::path path = settings_path(library);
    Settings defaults;
    // Setting the default here lets the warnings and the empty-folder check below show the same
    // folder the caller ends up with.
    defaults.telemetry_dir = default_telemetry_dir();
    try {
        return read_settings_file(path, defaults);
    } catch (const std::bad_alloc&) {
        // A file too large for the memory at hand reads as an unreadable one.
        return {defaults, unreadable_warning(path_to_utf8(path), OsError::no_memory())};
    }
}

namespace {

std::pair<Settings, std::optional<Bilingual>> read_settings_file(const std::filesystem::path& path,
                                                                 Settings settings) {
    const std::string shown = path_to_utf8(path);

    // Read and parse the whole file; only a missing file is silent.
    auto bytes = read_whole_file(path);
    if (!bytes) {
        // A missing file, or a path running through something that is not a folder, means no
        // settings yet and produces no warning.
        if (bytes.error().not_found() || bytes.error().not_a_folder()) return {settings, {}};
        return {settings, unreadable_warning(shown, bytes.error())};
    }
    // The file is read as a map: a repeated key's later value counts.
    auto doc = parse_json(*bytes, JsonRules::Map);
    // Out of memory while parsing is reported as unreadable rather than corrupt, the same as the
    // bad_alloc catch in load_settings.
    if (!doc && doc.error().out_of_memory)
        return {settings, unreadable_warning(shown, OsError::no_memory())};
    if (!doc) {
        const std::string why = doc.error().display();
        return {
            settings,
            Bilingual{"corrupt settings file " + shown + ": " + why + "; using the defaults",
                      "uszkodzony plik ustawień " + shown + ": " + why + "; używam domyślnych"}};
    }
    const JsonValue& root = doc->value();
    if (!root.is_object()) {
        return {settings, Bilingual{"corrupt settings file " + shown +
                                        ": a JSON object was expected; using the defaults",
                                    "uszkodzony plik ustawień " + shown +
                                        ": oczekiwano obiektu JSON; używam domyślnych"}};
    }

    // Each known key on its own, in a fixed order.
    std::vector<Bilingual> warnings;
    // Taken before the key is applied, so the warning for a non-string telemetry_dir names the
    // folder actually kept.
    const std::string default_dir = path_to_utf8(settings.telemetry_dir);
    if (const JsonValue* v = member(root, "telemetry_dir")) {
        if (v->is_string()) {
            settings.telemetry_dir = path_from_utf8(v->get_ref<const std::string&>());
        } else {
            const std::string j = compact_json_text(*v);
            warnings.push_back({"invalid telemetry folder " + j + ", using " + default_dir,
                                "niepoprawny folder telemetrii " + j + ", używam " + default_dir});
        }
    }
    if (const JsonValue* v = member(root, "grid_step_m")) {
        if (v->is_number()) {
            // Any number is accepted here, even zero or negative; the range check runs once all
            // keys are read.
            settings.grid_step_m = v->get<double>();
        } else {
            const std::string j = compact_json_text(*v);
            warnings.push_back({"grid step " + j + " is not a number, using 2",
                                "krok siatki " + j + " nie jest liczbą, używam 2"});
        }
    }
    if (const JsonValue* v = member(root, "theme")) {
        if (auto t = deserialize_theme(*v)) {
            settings.theme = *t;
        } else {
            const std::string j = compact_json_text(*v);
            warnings.push_back(
                {"unknown theme " + j +
                     " (allowed \"system\", \"light\", \"dark\"), using \"system\"",
                 "nieznany motyw " + j +
                     " (dozwolone \"system\", \"light\", \"dark\"), używam \"system\""});
        }
    }
    if (const JsonValue* v = member(root, "language")) {
        if (auto l = deserialize_language(*v)) {
            settings.language = *l;
        } else {
            const std::string j = compact_json_text(*v);
            warnings.push_back(
                {"unknown language " + j + " (allowed \"en\", \"pl\"), using \"en\"",
                 "nieznany język " + j + " (dozwolone \"en\", \"pl\"), używam \"en\""});
        }
    }
    if (const JsonValue* v = member(root, "watch_enabled")) {
        if (v->is_boolean()) {
            settings.watch_enabled = v->get<bool>();
        } else {
            const std::string j = compact_json_text(*v);
            warnings.push_back(
                {"watch_enabled " + j + " is neither true nor false, using true",
                 "watch_enabled " + j + " nie jest wartością true ani false, używam true"});
        }
    }
    // parse_exclusion_list receives null when the key is absent and appends its own warnings to
    // the same list, so they follow the earlier keys' warnings.
    settings.excluded = parse_exclusion_list(member(root, "excluded"), warnings);

    // The grid step must be finite and positive.
    if (!(std::isfinite(settings.grid_step_m) && settings.grid_step_m > 0)) {
        const std::string s = shortest_text(settings.grid_step_m);
        warnings.push_back({"grid step " + s + " is not a positive number, using 2",
                            "krok siatki " + s + " nie jest dodatnią liczbą, używam 2"});
        settings.grid_step_m = 2.0;
    }
    // An empty telemetry folder means the default one.
    if (settings.telemetry_dir.empty()) {
        settings.telemetry_dir = default_telemetry_dir();
        const std::string d = path_to_utf8(settings.telemetry_dir);
        warnings.push_back(
            {"empty telemetry folder, using " + d, "pusty folder telemetrii, używam " + d});
    }

    if (warnings.empty()) return {settings, {}};
    // Each language is joined separately. Example: two problems give "settings P: grid step 0 is
    // not a positive number, using 2; empty telemetry folder, using D".
    const Bilingual joined = join_bilingual(warnings, "; ");
    return {settings, Bilingual{"settings " + shown + ": " + joined.en,
                                "ustawienia " + shown + ": " + joined.pl}};
}

}  // namespace

}  // namespace qel
