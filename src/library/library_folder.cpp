/*
 * Locates and creates the library folder, names the files inside it, and defines source_key, the
 * single identity of a recording path. The small file helpers turn platform failures into
 * LibraryError that names the path. A missing file or laps folder counts as empty where allowed;
 * other failures become Read, CreateDir or Remove.
 */
#include "library/library_folder.h"

#include <algorithm>

#include "model/text.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/known_folder.h"
#include "platform/path_prefix.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

// There are three cases: with no known folder the result is under "."; with an empty one it is a
// bare relative path; otherwise it is joined under the known folder.
fs::path default_library_dir() {
    auto base = known_folder(KnownFolder::LocalAppData);
    if (!base) return fs::path(".") / "Zendrel";
    if (base->empty()) return fs::path("Zendrel");
    return *base / "Zendrel";
}

// The root is created before laps, so the error names the first folder that failed; on success the
// returned root is absolute.
Result<fs::path, LibraryError> create_library_dirs(const fs::path& path) {
    fs::path root = absolute_or_given(path);
    if (auto r = ensure_dir(root); !r) return Err{std::move(r).error()};
    if (auto r = ensure_dir(library_laps_dir(root)); !r) return Err{std::move(r).error()};
    return root;
}

Result<fs::path, LibraryError> require_library_dir(const fs::path& path) {
    fs::path root = absolute_or_given(path);
    auto info = file_metadata(root);
    // A path whose metadata cannot be read gets the same MissingLibrary as one that names a file.
    if (!info || info->kind != FileKind::Folder)
        return Err{LibraryError{LibraryError::MissingLibrary{root}}};
    return root;
}

Result<void, LibraryError> ensure_dir(const fs::path& path) {
    if (auto r = create_folders(path); !r)
        return Err{LibraryError{LibraryError::CreateDir{path, r.error()}}};
    return Ok{};
}

fs::path library_index_path(const fs::path& root) { return root / "index.json"; }
fs::path library_lock_path(const fs::path& root) { return root / "index.lock"; }
fs::path library_settings_path(const fs::path& root) { return root / "settings.json"; }
fs::path library_laps_dir(const fs::path& root) { return root / "laps"; }

fs::path lap_file_path(const fs::path& root, std::string_view id) {
    std::string name(id);
    name += ".lap";
    // The id goes through UTF-8, so "abc" gives <root>/laps/abc.lap on every platform.
    return root / "laps" / path_from_utf8(name);
}

std::string source_key(const fs::path& path) {
    // Made absolute first, so that a verbatim path keeps its name exactly as
    // given (trailing dots and spaces, ".."); then \\?\C:\x and \\.\C:\x
    // are C:\x (Windows), one source under every spelling.
    const fs::path absolute = without_device_prefix(absolute_or_given(path));
    // Lower-casing is why Case.ibt and case.ibt share one key even on a case-sensitive file
    // system.
    return unicode_lower(path_to_utf8(absolute));
}

bool same_source(const fs::path& a, const fs::path& b) { return source_key(a) == source_key(b); }

Result<std::optional<std::string>, LibraryError> read_file_if_exists(const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
        // Not found gives an empty optional, which is distinct from an existing empty file, whose
        // result holds "".
        if (bytes.error().not_found()) return std::optional<std::string>{};
        return Err{LibraryError{LibraryError::Read{path, bytes.error()}}};
    }
    return std::optional<std::string>{std::move(bytes).value()};
}

bool has_lap_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 starts a hidden name, not an extension, so ".lap" is false while "a.LaP"
    // is true and "a.laps" is false.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    // Only ASCII letters are lowered.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(ext[0]) == 'l' && lower(ext[1]) == 'a' && lower(ext[2]) == 'p';
}

Result<std::vector<fs::path>, LibraryError> list_lap_files(const fs::path& root) {
    const fs::path laps = library_laps_dir(root);
    auto entries = list_folder(laps);
    if (!entries) {
        if (entries.error().not_found()) return std::vector<fs::path>{};
        return Err{LibraryError{LibraryError::Read{laps, entries.error()}}};
    }
    std::vector<fs::path> paths;
    for (auto& entry : *entries) {
        // Entries that could not be read are skipped, and listing continues.
        if (entry.error) continue;
        if (!has_lap_extension(entry.name.text())) continue;
        const fs::path path = listed_path(laps, entry.name);
        FileKind kind = entry.metadata.kind;
        // A link is judged by its target; a broken link falls to Other and is left out.
        if (kind == FileKind::Link) {
            auto followed = file_metadata(path);
            kind = followed ? followed->kind : FileKind::Other;
        }
        if (kind == FileKind::File) paths.push_back(path);
    }
    // All in one folder: the native texts sort as the names do.
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
        // Names are compared by their native text.
        return a.native() < b.native();  // seam: native sort key
    });
    return paths;
}

Result<void, LibraryError> remove_file_if_exists(const fs::path& path) {
    auto r = remove_file(path);
    // A not-found result counts as success, so deleting twice is not an error.
    if (!r && !r.error().not_found())
        return Err{LibraryError{LibraryError::Remove{path, r.error()}}};
    return Ok{};
}

}  // namespace qel
