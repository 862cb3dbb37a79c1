/*
 * Derives the user's folders from HOME and XDG_DATA_HOME.
 */
#include "platform/known_folder.h"

#include "platform/process.h"

namespace qel {

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData: {
            // A relative or empty XDG_DATA_HOME is ignored in favour of the HOME fallback.
            if (auto xdg = get_env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
                return std::filesystem::path(*xdg);
            auto home = get_env("HOME");
            if (!home) return std::nullopt;
            // An empty HOME gives an empty path here, not none as for Profile.
            if (home->empty()) return std::filesystem::path();
            return std::filesystem::path(*home) / ".local" / "share";
        }
        case KnownFolder::Documents: return std::nullopt;
        case KnownFolder::Profile: {
            auto home = get_env("HOME");
            if (!home || home->empty()) return std::nullopt;
            return std::filesystem::path(*home);
        }
    }
    // Reached only for a value outside the enum.
    return std::nullopt;
}

}  // namespace qel
