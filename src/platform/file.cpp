#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>

namespace qel {

namespace {

// The injected read fault; code 0 means none.
std::atomic<std::uint64_t> g_fault_at{0};
std::atomic<int> g_fault_code{0};

}  // namespace

Result<std::size_t, OsError> ReadOnlyFile::read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> out) const {
    if (!is_open()) return read_some(offset, out);  // the platform's error for no file
    if (const int code = g_fault_code.load(std::memory_order_relaxed); code != 0) {
        const std::uint64_t at = g_fault_at.load(std::memory_order_relaxed);
        if (at >= offset && at - offset < out.size()) return Err{OsError{code}};
    }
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
    g_fault_code.store(0, std::memory_order_relaxed);
    if (!fault || fault->code == 0) return;
    g_fault_at.store(fault->at, std::memory_order_relaxed);
    g_fault_code.store(fault->code, std::memory_order_relaxed);
}

}  // namespace qel
