// Settings: the user's settings in settings.json of a library folder, read
// leniently. `load_settings` never fails and never writes: every missing or
// bad value falls back to its default and the problems come back as one
// two-language warning for the caller to print. The commands act on
// telemetry_dir, watch_enabled and excluded; grid_step_m, theme and language
// are only validated (the program's language comes from QEL_LANG alone).
//
// Changing the exclusion list goes through the strict read and the writer
// of exclusion_list.h instead.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "library/exclusion_list.h"
#include "model/bilingual.h"
#include "model/json_reader.h"
#include "model/result.h"

namespace qel {

enum class Theme : std::uint8_t { System, Light, Dark };

struct Settings {
    std::filesystem::path telemetry_dir;
    double grid_step_m = 2.0;
    Theme theme = Theme::System;
    Language language = Language::En;
    bool watch_enabled = true;
    std::vector<Exclusion> excluded;
};

// The user's Documents folder joined with iRacing and telemetry; without it
// the profile folder with Documents under it (on POSIX, $HOME/Documents);
// without either the relative Documents/iRacing/telemetry.
std::filesystem::path default_telemetry_dir();

// The settings of settings.json in `library` and the warning, if any.
std::pair<Settings, std::optional<Bilingual>> load_settings(const std::filesystem::path& library);

// "system" | "light" | "dark", or an object with exactly one such key whose
// value is null. The error text is never shown.
Result<Theme, std::string> deserialize_theme(const JsonValue& value);
// "en" | "pl", in the same two forms.
Result<Language, std::string> deserialize_language(const JsonValue& value);

}  // namespace qel
