#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

namespace qel {

namespace {

// The injected read fault: `g_fault_set` is read on every read, the fault
// itself only while one is set.
std::atomic<bool> g_fault_set{false};
std::mutex g_fault_mutex;
std::optional<ReadFault> g_fault;

// The injected error for a read of `size` bytes at `offset`, if any.
std::optional<OsError> injected_fault(std::uint64_t offset, std::size_t size) {
    if (!g_fault_set.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(g_fault_mutex);
    if (!g_fault || g_fault->at < offset || g_fault->at - offset >= size) return std::nullopt;
    return g_fault->error;
}

}  // namespace

Result<std::size_t, OsError> ReadOnlyFile::read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> out) const {
    if (!is_open()) return read_some(offset, out);  // the platform's error for no file
    if (auto fault = injected_fault(offset, out.size())) return Err{std::move(*fault)};
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        if (at < offset) break;  // beyond the largest offset: no file reaches that far
        auto n = read_some(at, out.subspan(done));
        if (!n) return Err{n.error()};
        if (*n == 0) break;  // end of file
        done += *n;
    }
    return done;
}

Result<std::string, OsError> read_whole_file(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file) return Err{file.error()};
    try {
        std::string data;
        // The length when opened, and room to learn whether it grew since.
        data.resize(static_cast<std::size_t>(file->size()) + 1);
        std::size_t size = 0;
        while (true) {
            if (size == data.size()) data.resize(data.size() * 2);
            auto n = file->read_at(
                size, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()) + size,
                                              data.size() - size));
            if (!n) return Err{n.error()};
            if (*n == 0) break;
            size += *n;
        }
        data.resize(size);
        return data;
    } catch (const std::bad_alloc&) {
        return Err{OsError::no_memory()};
    } catch (const std::length_error&) {  // longer than a string can be
        return Err{OsError::no_memory()};
    }
}

void set_read_fault(std::optional<ReadFault> fault) {
    std::lock_guard lock(g_fault_mutex);
    g_fault_set.store(fault.has_value(), std::memory_order_release);
    g_fault = std::move(fault);
}

}  // namespace qel
