/*
 * Writes library files through a temporary file and a rename, and removes temporaries left behind.
 * write_temp_file creates the file under a name from temp_path_for, and rename_into_place moves it
 * onto the target with retries. write_file_atomic chains these two steps. is_temp_file_name
 * recognizes the names temp_path_for makes, so sweep_temp_files deletes only stale files of that
 * form.
 */
#include "library/atomic_write.h"

#include <atomic>
#include <string>

#include "library/library_folder.h"
#include "model/text.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/file_meta.h"
#include "platform/folder.h"
#include "platform/monotonic_clock.h"
#include "platform/path_text.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// This counter is shared by every thread of the process. fetch_add gives each call a distinct
// value, and relaxed order is enough because only uniqueness matters.
std::atomic<std::uint64_t> temp_counter{0};

constexpr int k_rename_attempts = 10;
constexpr std::chrono::milliseconds k_rename_pause_step{20};

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

fs::path temp_path_for(const fs::path& target) {
    // A target without a file name gets a fixed fallback prefix, which still matches
    // is_temp_file_name.
    std::string name = target.has_filename() ? path_to_utf8(target.filename()) : "plik";
    name += '.';
    name += std::to_string(current_process_id());
    name += '.';
    name += std::to_string(temp_counter.fetch_add(1, std::memory_order_relaxed));
    name += ".tmp";
    return target.parent_path() / path_from_utf8(name);
}

Result<fs::path, LibraryError> write_temp_file(const fs::path& target, std::string_view bytes) {
    fs::path temp = temp_path_for(target);
    if (auto r = create_new_file_whole(temp, bytes); !r)
        return Err{LibraryError{LibraryError::Write{target, r.error()}}};
    return temp;
}

Result<fs::path, LibraryError> write_temp_file_from_vec(const fs::path& target,
                                                        std::vector<std::uint8_t>&& buffer) {
    // Moving the buffer into a local ensures it is freed when this call returns, on success and on
    // failure alike.
    std::vector<std::uint8_t> owned = std::move(buffer);
    return write_temp_file(
        target, std::string_view(reinterpret_cast<const char*>(owned.data()), owned.size()));
}

Result<void, LibraryError> rename_into_place(const fs::path& temp, const fs::path& target,
                                             FolderFlush flush) {
    for (int attempt = 1;; ++attempt) {
        auto r = rename_file(temp, target);
        if (r) {
            if (flush == FolderFlush::Now) sync_folder(target.parent_path());
            return Ok{};
        }
        // A not-found error fails at once, because retrying cannot help. Other errors are retried
        // after pauses of attempt * 20 ms (20 up to 180 ms); the tenth failure is final.
        if (r.error().not_found() || attempt == k_rename_attempts) {
            (void)remove_file(temp);
            return Err{LibraryError{LibraryError::Write{target, r.error()}}};
        }
        sleep_for(k_rename_pause_step * attempt);
    }
}

void flush_folder(const fs::path& folder) { sync_folder(folder); }

Result<void, LibraryError> write_file_atomic(const fs::path& target, std::string_view bytes) {
    auto temp = write_temp_file(target, bytes);
    if (!temp) return Err{std::move(temp).error()};
    return rename_into_place(*temp, target);
}

// Example: "laps.json.123.4.tmp" loses ".tmp", then the group "4", then the group "123". The
// prefix "laps.json" is left, so first > 0 and the name matches. ".1.2.tmp" fails because its
// prefix is empty.
bool is_temp_file_name(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    std::string_view rest = name.substr(0, name.size() - suffix.size());
    const std::size_t second = rest.rfind('.');
    if (second == std::string_view::npos || !all_digits(rest.substr(second + 1))) return false;
    rest = rest.substr(0, second);
    const std::size_t first = rest.rfind('.');
    if (first == std::string_view::npos || !all_digits(rest.substr(first + 1))) return false;
    return first > 0;
}

std::uint64_t sweep_temp_files(const fs::path& folder, std::chrono::seconds age) {
    auto entries = list_folder(folder);
    if (!entries) return 0;
    const std::int64_t now = wall_clock_now_ns();
    const std::int64_t age_ns = std::chrono::nanoseconds(age).count();
    std::uint64_t removed = 0;
    for (const auto& entry : *entries) {
        // Entries that failed to list, or that have any other name, are skipped without a metadata
        // check.
        if (entry.error || !is_temp_file_name(entry.name.text())) continue;
        const fs::path path = listed_path(folder, entry.name);
        // The entry's own kind: a link with a temporary file's name stays.
        if (entry.metadata.kind != FileKind::File) continue;
        // A missing modification time counts as 0, so such a file is always old enough. Times
        // beyond INT64_MAX are clamped so the subtraction below cannot overflow.
        const auto modified = static_cast<std::int64_t>(
            std::min<std::uint64_t>(entry.metadata.mtime_unix_ns.value_or(0), INT64_MAX));
        // Files dated in the future, or younger than `age`, stay.
        if (modified > now || now - modified < age_ns) continue;
        if (remove_file(path)) ++removed;
    }
    return removed;
}

std::uint64_t sweep_library_temp_files(const fs::path& root) {
    // The two counts are added, and a folder that cannot be listed contributes 0.
    return sweep_temp_files(root, k_temp_file_max_age) +
           sweep_temp_files(library_laps_dir(root), k_temp_file_max_age);
}

}  // namespace qel
