// Helpers of the watcher tests: files with chosen sizes and ages, and waits
// for watcher events.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/hang_limit.h"
#include "watch/channel.h"
#include "watch/folder_watcher.h"

namespace qel::watch_test {

using namespace std::chrono_literals;

// Writes `size` bytes of `fill` to the file, replacing it.
inline void write_file(const std::filesystem::path& path, std::size_t size, char fill = 'x') {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(size, fill);
}

// Sets the file's modification time `age` into the past.
inline void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

// The next event, or none when none came within `wait`: by default a time
// that only a hang reaches, for an event that must come.
inline std::optional<WatchEvent> next_event(Receiver<WatchEvent>& events,
                                            std::chrono::nanoseconds wait = test::k_hang_limit) {
    auto received = events.recv_for(wait);
    if (received.status != RecvStatus::Received) return std::nullopt;
    return std::move(received.message);
}

// The path of a FileReady event; empty for any other event or none.
inline std::filesystem::path ready_path(const std::optional<WatchEvent>& event) {
    if (!event) return {};
    const auto* ready = std::get_if<WatchEvent::FileReady>(&event->value);
    return ready ? ready->path : std::filesystem::path();
}

}  // namespace qel::watch_test
