#include "library/import_args.h"

#include <algorithm>
#include <set>
#include <utility>

#include "model/text.h"
#include "platform/folder.h"
#include "platform/path_text.h"

namespace qel {

namespace {

using Path = std::filesystem::path;

// The code points of the text's full lower-case form.
std::u32string lower_code_points(std::string_view text) {
    const std::string lower = unicode_lower(utf8_lossy(text));
    std::u32string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        const Utf8Step step = next_code_point(lower, i);
        out.push_back(step.code_point);  // U+FFFD for ill-formed bytes
        i += step.length;
    }
    return out;
}

void sort_paths(std::vector<Path>& paths) { std::sort(paths.begin(), paths.end()); }

// What a folder entry is, links followed; none when that cannot be known.
std::optional<FileMetadata> followed(const Path& path, const FolderEntry& entry) {
    if (entry.error) return std::nullopt;
    if (entry.metadata.kind != FileKind::Link) return entry.metadata;
    auto m = file_metadata(path);
    if (!m) return std::nullopt;
    return *m;
}

}  // namespace

bool has_ibt_extension(std::string_view name) {
    if (name.empty() || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 3) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(ext[0]) == 'i' && lower(ext[1]) == 'b' && lower(ext[2]) == 't';
}

bool wildcard_match(std::string_view pattern_text, std::string_view name_text) {
    const std::u32string pattern = lower_code_points(pattern_text);
    const std::u32string name = lower_code_points(name_text);
    std::size_t p = 0, n = 0;
    std::optional<std::pair<std::size_t, std::size_t>> star;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            // Tested first, so a name holding a literal "*" is matched by the star too.
            star = {p, n};
            ++p;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star) {
            star->second += 1;
            n = star->second;
            p = star->first + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

Result<std::vector<Path>, LibraryError> find_ibt_files(const Path& folder) {
    std::vector<Path> found;
    std::vector<Path> stack{folder};
    std::set<FileIdentity> visited;
    if (auto m = file_metadata(folder); m && m->identity) visited.insert(*m->identity);
    bool first = true;
    while (!stack.empty()) {
        const Path dir = std::move(stack.back());
        stack.pop_back();
        auto entries = list_folder(dir);
        if (!entries) {
            if (first) return Err{LibraryError::Read{folder, entries.error()}};
            continue;
        }
        first = false;
        for (const FolderEntry& entry : *entries) {
            const Path path = listed_path(dir, entry.name);
            auto meta = followed(path, entry);
            if (!meta) continue;
            if (meta->kind == FileKind::Folder) {
                // A folder reached twice (a link back up the tree) is searched once.
                // A listing that gives no identity (Windows) is asked again.
                if (!meta->identity) {
                    auto queried = file_metadata(path);
                    if (!queried) continue;
                    meta = *queried;
                }
                if (meta->identity && !visited.insert(*meta->identity).second) continue;
                stack.push_back(path);
            } else if (meta->kind == FileKind::File && has_ibt_extension(entry.name.text())) {
                found.push_back(path);
            }
        }
    }
    sort_paths(found);
    return found;
}

Result<std::vector<Path>, LibraryError> expand_import_argument(const Path& argument) {
    // A folder: its .ibt files at any depth.
    auto meta = file_metadata(argument);
    if (meta && meta->kind == FileKind::Folder) {
        auto files = find_ibt_files(argument);
        if (!files) return Err{std::move(files).error()};
        if (files->empty()) return Err{LibraryError::NoIbtFiles{argument}};
        return std::move(*files);
    }
    // A file: itself, whatever its extension.
    if (meta && meta->kind == FileKind::File) return std::vector<Path>{argument};

    // A pattern in the file name: matching .ibt files of the parent folder.
    const std::string name = argument.has_filename() && argument.filename() != ".."
                                 ? path_to_utf8(argument.filename())
                                 : std::string();
    if (name.find_first_of("*?") != std::string::npos) {
        Path parent = argument.parent_path();
        if (parent.empty()) parent = ".";
        auto entries = list_folder(parent);
        if (!entries) return Err{LibraryError::Read{parent, entries.error()}};
        std::vector<Path> matches;
        for (const FolderEntry& entry : *entries) {
            const Path path = listed_path(parent, entry.name);
            auto m = followed(path, entry);
            const std::string entry_name = entry.name.text();
            if (!m || m->kind != FileKind::File || !has_ibt_extension(entry_name)) continue;
            if (wildcard_match(name, entry_name)) matches.push_back(path);
        }
        if (matches.empty()) return Err{LibraryError::NoMatch{argument}};
        sort_paths(matches);
        return matches;
    }
    // Something that exists but is not a file or folder (FIFO, socket, device).
    if (meta) return Err{LibraryError::NotAFile{argument}};
    return Err{LibraryError::MissingPath{argument}};
}

}  // namespace qel
