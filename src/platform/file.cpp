#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <new>
#include <stdexcept>

namespace qel {

namespace {

// The injected read fault; code 0 means none.
std::atomic<std::uint64_t> g_fault_at{0};
std::atomic<int> g_fault_code{0};

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
    other.size_ = 0;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
        other.size_ = 0;
    }
    return *this;
}

Result<std::size_t, OsError> ReadOnlyFile::read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> out) const {
    if (fd_ < 0) return Err{OsError{EBADF}};
    if (const int code = g_fault_code.load(std::memory_order_relaxed); code != 0) {
        const std::uint64_t at = g_fault_at.load(std::memory_order_relaxed);
        if (at >= offset && at - offset < out.size()) return Err{OsError{code}};
    }
    constexpr auto k_max_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        if (offset > k_max_offset || at > k_max_offset) break;  // no file reaches that far
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{OsError::last()};
        }
        if (n == 0) break;  // end of file
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void ReadOnlyFile::advise_sequential() const {
    if (fd_ >= 0) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

Result<ReadOnlyFile, OsError> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO without writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Err{OsError::last()};
    ReadOnlyFile file(fd, 0);  // closes the descriptor on every early return
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Err{OsError::last()};
    if (S_ISDIR(st.st_mode)) return Err{OsError{EISDIR}};
    if (!S_ISREG(st.st_mode)) return Err{OsError::not_a_regular_file()};
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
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
