#include "watch/folder_watcher.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/path_text.h"

namespace qel {

namespace {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using std::chrono::nanoseconds;

using NameKey = std::filesystem::path::string_type;

// A known file's metadata is queried at every scan while its last change is
// younger than this, whatever the listing shows.
constexpr nanoseconds k_fresh_change_window = std::chrono::seconds(600);

struct FileState {
    std::filesystem::path path;
    FileStamp listing_stamp;
    FileStamp stat_stamp;
    std::optional<FileStamp> reported_stamp;
    Instant last_change;
    std::uint64_t seen_in_scan = 0;
};

// The components of a path that count when paths are compared: no empty
// element (trailing or repeated separators) and no "." but a leading one.
std::vector<std::filesystem::path> path_components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    bool first = true;
    for (const auto& element : path) {
        const bool skip = element.empty() || (element == "." && !first);
        first = false;
        if (!skip) parts.push_back(element);
    }
    return parts;
}

// The file name of a path (its last component when that is a name), as the
// scan's table keys it; none for a root, "." or "..". Trailing separators
// and trailing "." components are not names: "a/b/" and "a/b/." name "b".
std::optional<NameKey> file_name_key(const std::filesystem::path& path) {
    const auto parts = path_components(path);
    if (parts.empty()) return std::nullopt;
    const std::filesystem::path& last = parts.back();
    if (last == "." || last == ".." || last.has_root_directory() || last.has_root_name()) {
        return std::nullopt;
    }
    return last.native();  // seam: native key
}

// Time from `earlier` to `later`; none when `earlier` is later.
std::optional<nanoseconds> elapsed(Instant earlier, Instant later) {
    if (earlier > later) return std::nullopt;
    return std::chrono::duration_cast<nanoseconds>(later - earlier);
}

// The current wall-clock time as signed nanoseconds since 1970.
std::int64_t wall_clock_unix_ns() {
    return std::chrono::duration_cast<nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// When a newly found file last changed: the scan instant minus the file's
// age, or the scan instant when the file has no modification time, its time
// lies in the future, or the subtraction would leave the clock's range.
Instant estimate_last_change(const FileStamp& stamp, Instant scan_instant) {
    if (!stamp.modified) return scan_instant;
    const std::int64_t now_ns = wall_clock_unix_ns();
    if (now_ns < 0 || *stamp.modified > static_cast<std::uint64_t>(now_ns)) return scan_instant;
    const std::uint64_t age = static_cast<std::uint64_t>(now_ns) - *stamp.modified;
    // Room below the scan instant down to the clock's lowest representable time.
    const std::int64_t since_origin = scan_instant.time_since_epoch().count();
    const std::uint64_t room = static_cast<std::uint64_t>(since_origin) -
                               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    if (age > room) return scan_instant;
    return Instant(
        Clock::duration(static_cast<std::int64_t>(static_cast<std::uint64_t>(since_origin) - age)));
}

// The stamp that a metadata query of the file gives now. Where the listing
// has just queried the entry (links followed above), its data is that
// answer, and asking the system again would only double the cost of a scan.
std::optional<FileStamp> fresh_stamp(const FileMetadata& listed,
                                     const std::filesystem::path& path) {
    if constexpr (k_listing_queries_metadata) {
        if (listed.kind != FileKind::File) return std::nullopt;
        return FileStamp{listed.size, listed.mtime_unix_ns};
    } else {
        return file_stamp(path);
    }
}

class WatchLoop {
public:
    WatchLoop(std::filesystem::path folder, WatchConfig config, Receiver<WatchInput> input,
              Sender<WatchEvent> events, StopFlag stop_flag)
        : folder_(std::move(folder)),
          config_(std::move(config)),
          input_(std::move(input)),
          events_(std::move(events)),
          stop_flag_(std::move(stop_flag)),
          scan_interval_(scan_interval_for(config_.poll_interval)),
          next_scan_(Clock::now()) {}

    void run();

private:
    // Each returns false when the watcher must end.
    bool scan();
    bool act(WatchInput message);
    bool send_error(Bilingual text) { return events_.send(WatchEvent{WatchEvent::Error{text}}); }

    void visit_entry(const FolderEntry& entry, Instant scan_instant);

    std::filesystem::path folder_;
    WatchConfig config_;
    Receiver<WatchInput> input_;
    Sender<WatchEvent> events_;
    StopFlag stop_flag_;

    std::map<NameKey, FileState> files_;
    std::set<NameKey> changed_names_;
    std::uint64_t scan_count_ = 0;
    bool folder_error_reported_ = false;
    nanoseconds scan_interval_;
    Instant next_scan_;
};

void WatchLoop::run() {
    while (true) {
        if (stop_flag_->load()) return;
        const Instant now = Clock::now();
        if (now >= next_scan_) {
            if (!scan()) return;
            next_scan_ = now + scan_interval_;
        }
        Received<WatchInput> received = input_.recv_until(next_scan_);
        switch (received.status) {
            case RecvStatus::Timeout: break;
            case RecvStatus::Disconnected: return;
            case RecvStatus::Received:
                if (!act(std::move(*received.message))) return;
                break;
        }
    }
}

bool WatchLoop::act(WatchInput message) {
    if (auto* paths = std::get_if<WatchInput::Paths>(&message.value)) {
        for (const auto& path : paths->paths) {
            if (auto name = file_name_key(path)) changed_names_.insert(std::move(*name));
        }
        return true;
    }
    if (auto* error = std::get_if<WatchInput::NotifyError>(&message.value)) {
        const std::string folder = path_to_utf8(folder_);
        return send_error({"error while watching folder " + folder + ": " + error->text,
                           "błąd obserwowania folderu " + folder + ": " + error->text});
    }
    if (auto* recheck = std::get_if<WatchInput::Recheck>(&message.value)) {
        const auto name = file_name_key(recheck->path);
        if (!name) return true;
        auto it = files_.find(*name);
        if (it != files_.end() && same_path_components(it->second.path, recheck->path)) {
            it->second.reported_stamp.reset();
        }
        return true;
    }
    return false;  // Stop
}

bool WatchLoop::scan() {
    const Instant scan_instant = Clock::now();

    // 1. The listing; a folder that cannot be read forgets every file and is
    //    reported once per outage.
    auto listing = list_folder(folder_);
    if (!listing) {
        files_.clear();
        changed_names_.clear();
        if (!folder_error_reported_) {
            folder_error_reported_ = true;
            const std::string folder = path_to_utf8(folder_);
            const std::string reason = listing.error().message();
            if (!send_error({"cannot read folder " + folder + ": " + reason,
                             "nie można odczytać folderu " + folder + ": " + reason})) {
                return false;
            }
        }
        return true;
    }
    folder_error_reported_ = false;
    ++scan_count_;

    // 2. Every listed entry of the watched kind, new or known.
    for (const FolderEntry& entry : *listing) visit_entry(entry, scan_instant);
    changed_names_.clear();

    // 3. Files that this listing did not hold (as watched files) are forgotten.
    std::erase_if(files_,
                  [&](const auto& item) { return item.second.seen_in_scan != scan_count_; });

    // 4. Ready check, in name order.
    for (auto& [name, state] : files_) {
        if (state.stat_stamp.size == 0) continue;
        if (state.reported_stamp && *state.reported_stamp == state.stat_stamp) continue;
        const auto quiet = elapsed(state.last_change, scan_instant).value_or(nanoseconds::zero());
        if (quiet < config_.stable_for) continue;
        state.reported_stamp = state.stat_stamp;
        if (!events_.send(WatchEvent{WatchEvent::FileReady{state.path, state.stat_stamp}})) {
            return false;
        }
    }
    return true;
}

void WatchLoop::visit_entry(const FolderEntry& entry, Instant scan_instant) {
    if (entry.error) return;
    if (!has_watched_extension(config_, entry.name.text())) return;

    // A link counts as what it points to; its listing data is the target's.
    FileMetadata metadata = entry.metadata;
    if (metadata.kind == FileKind::Link) {
        auto target = file_metadata(listed_path(folder_, entry.name));
        if (!target) return;
        metadata = *target;
    }
    if (metadata.kind == FileKind::Folder || metadata.kind == FileKind::Link) return;
    const FileStamp listing_stamp{metadata.size, metadata.mtime_unix_ns};

    const NameKey& name = entry.name.native();  // seam: native key
    const bool changed = changed_names_.contains(name);

    auto it = files_.find(name);
    if (it != files_.end()) {
        FileState& state = it->second;
        state.seen_in_scan = scan_count_;
        const auto since_change = elapsed(state.last_change, scan_instant);
        const bool query = changed || !since_change || *since_change < k_fresh_change_window ||
                           listing_stamp != state.listing_stamp || !state.reported_stamp ||
                           *state.reported_stamp != state.stat_stamp;
        if (!query) return;
        state.listing_stamp = listing_stamp;
        const auto stamp = fresh_stamp(metadata, state.path);
        if (stamp && *stamp != state.stat_stamp) {
            state.stat_stamp = *stamp;
            state.last_change = scan_instant;
        }
        return;
    }

    std::filesystem::path path = listed_path(folder_, entry.name);
    const auto stamp = fresh_stamp(metadata, path);
    if (!stamp) return;
    FileState state;
    state.path = std::move(path);
    state.listing_stamp = listing_stamp;
    state.stat_stamp = *stamp;
    state.last_change = estimate_last_change(*stamp, scan_instant);
    state.seen_in_scan = scan_count_;
    files_.emplace(name, std::move(state));
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void run_watch_loop(std::filesystem::path folder, WatchConfig config, Receiver<WatchInput> input,
                    Sender<WatchEvent> events, StopFlag stop_flag) {
    WatchLoop loop(std::move(folder), std::move(config), std::move(input), std::move(events),
                   std::move(stop_flag));
    loop.run();
}

bool has_watched_extension(const WatchConfig& config, std::string_view name) {
    std::string_view wanted = config.extension;
    while (!wanted.empty() && wanted.front() == '.') wanted.remove_prefix(1);

    if (name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);

    if (extension.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (ascii_lower(extension[i]) != ascii_lower(wanted[i])) return false;
    }
    return true;
}

nanoseconds scan_interval_for(nanoseconds poll_interval) {
    constexpr nanoseconds k_min = std::chrono::milliseconds(10);
    constexpr nanoseconds k_max = std::chrono::seconds(3600);
    if (poll_interval < k_min) return k_min;
    if (poll_interval > k_max) return k_max;
    return poll_interval;
}

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto pa = path_components(a);
    const auto pb = path_components(b);
    if (pa.size() != pb.size()) return false;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        if (pa[i].native() != pb[i].native()) return false;  // seam: native compare
    }
    return true;
}

}  // namespace qel
