#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qel {

namespace {

Result<void, OsError> write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{OsError::last()};
        }
        if (n == 0) return Err{OsError::other("failed to write whole buffer")};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Ok{};
}

}  // namespace

Result<void, OsError> create_new_file_whole(const std::filesystem::path& path,
                                            std::string_view bytes) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err{OsError::last()};

    auto written = write_whole(fd, bytes);
    if (written && ::fsync(fd) != 0) written = Err{OsError::last()};
    // close can report a deferred write error (NFS); it counts as a failure.
    if (::close(fd) != 0 && written && errno != EINTR) written = Err{OsError::last()};
    if (!written) ::unlink(path.c_str());
    return written;
}

Result<void, OsError> rename_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Err{OsError::last()};
    return Ok{};
}

void sync_folder(const std::filesystem::path& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Result<void, OsError> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return Err{OsError::last()};
    return Ok{};
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace qel
