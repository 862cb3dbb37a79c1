#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/text.h"
#include "platform/memory.h"

namespace qel {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};


}  // namespace

Result<FileBytes, OsError> read_whole_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO without writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return Err{OsError::last()};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Err{OsError::last()};
    if (S_ISDIR(st.st_mode)) return Err{OsError{EISDIR}};
    if (!S_ISREG(st.st_mode)) return Err{OsError{EINVAL}};

    std::size_t capacity = static_cast<std::size_t>(st.st_size);
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity ? capacity : 1);
    advise_huge_pages(data.get(), capacity);
    std::size_t size = 0;
    while (true) {
        if (size == capacity) {
            // The file grew while we read it: probe for more, growing the buffer.
            std::uint8_t probe[4096];
            ssize_t n = ::read(fd.get(), probe, sizeof probe);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Err{OsError::last()};
            }
            if (n == 0) break;
            std::size_t grown = capacity * 2 + sizeof probe;
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            std::copy(data.get(), data.get() + size, bigger.get());
            std::copy(probe, probe + n, bigger.get() + size);
            data = std::move(bigger);
            capacity = grown;
            size += static_cast<std::size_t>(n);
            continue;
        }
        ssize_t n = ::read(fd.get(), data.get() + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{OsError::last()};
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    return FileBytes(std::move(data), size);
}

std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace qel
