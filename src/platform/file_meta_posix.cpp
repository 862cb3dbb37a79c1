/*
 * POSIX forms of the file calls: `stat` gives a file's version, `mkdir` makes one folder and
 * `parent_path` gives a parent by text. `absolute_or_given` joins a relative path to the current
 * folder and normalises it by text. Its fast path returns an already plain absolute path without
 * copying or normalising it.
 */
#include "platform/file_meta.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/file_time.h"

namespace qel {

namespace {

// True when the text of an absolute path has no ".", ".." or empty component
// and no trailing separator, so normalising it would not change it.
bool is_plain_absolute(std::string_view text) {
    if (text.empty() || text.front() != '/') return false;
    // "/" alone is the root, which is already plain.
    if (text.size() == 1) return true;
    if (text.back() == '/') return false;
    std::size_t start = 1;
    // `<=` lets the last part, which ends at the text's end, be checked. For "/a//b" the parts are
    // "a", "" and "b", and the empty part marks it as not plain.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<FileVersion> file_version(const std::filesystem::path& path) {
    struct stat st {};
    // `stat` follows links, so a link's version is that of its target. A missing file or a failed
    // call gives none.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileVersion{static_cast<std::uint64_t>(st.st_size),
                       signed_unix_ns_from_time(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                       static_cast<std::uint64_t>(st.st_ino)};
}

namespace file_meta_detail {

Result<void, OsError> make_folder(const std::filesystem::path& path) {
    // Mode 0777 is narrowed by the process's umask.
    if (::mkdir(path.c_str(), 0777) != 0) return Err{OsError::last()};
    return Ok{};
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    // `parent_path` of "/" is "/" itself, and that of a single relative name such as "a" is empty.
    // Both stop the walk in `create_folders`.
    if (parent.empty() || parent == path) return std::nullopt;
    return parent;
}

}  // namespace file_meta_detail

std::filesystem::path absolute_or_given(const std::filesystem::path& path) {
    if (path.empty()) return path;
    if (is_plain_absolute(path.native())) return path;
    std::filesystem::path full = path;
    if (!path.is_absolute()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        // When the current folder cannot be read, the path is returned as given.
        if (ec) return path;
        full = cwd / path;
    }
    std::filesystem::path normal = full.lexically_normal();
    // "/a/b/" normalises to "/a/b/": drop the trailing separator (not the root).
    std::string text = normal.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(std::move(text));
}

}  // namespace qel
