/*
 * Opens a path as a read-only regular file, checking its type and recording its size by fstat on
 * the opened descriptor. Reads then go through pread at explicit offsets, so they never share or
 * move a file position.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace qel {

Result<std::size_t, OsError> ReadOnlyFile::read_some(std::uint64_t offset,
                                                     std::span<std::uint8_t> out) const {
    if (!is_open()) return Err{OsError{EBADF}};
    // pread takes a signed off_t, and a larger offset would turn negative in the cast.
    constexpr auto k_max_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > k_max_offset) return std::size_t{0};  // no file reaches that far
    while (true) {
        // A short count, and 0 at end of file, are returned as they come.
        const ssize_t n = ::pread(file_.get(), out.data(), out.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return Err{OsError::last()};
    }
}

void ReadOnlyFile::advise_sequential() const {
    if (is_open()) (void)::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

Result<ReadOnlyFile, OsError> open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO without writer.
    ReadOnlyFile file(OwnedHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)));
    if (!file.is_open()) return Err{OsError::last()};
    struct stat st {};
    if (::fstat(file.file_.get(), &st) != 0) return Err{OsError::last()};
    if (S_ISDIR(st.st_mode)) return Err{OsError{EISDIR}};
    if (!S_ISREG(st.st_mode)) return Err{OsError::not_a_regular_file()};
    // This is the size as of the open; later growth is not seen through size_.
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

}  // namespace qel
