/*
 * Implements atomic_file.h with open, write, fsync, close, rename, unlink and getpid.
 * create_new_file_whole carries the first error through its later steps, still closes the
 * descriptor and, on any failure, unlinks the file it created.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owned_handle.h"
#include "platform/process.h"

namespace qel {

Result<void, OsError> create_new_file_whole(const std::filesystem::path& path,
                                            std::string_view bytes) {
    int fd;
    do {
        // O_EXCL makes creation fail when anything already exists at the path. Only EINTR is
        // retried.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err{OsError::last()};

    auto written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = Err{OsError::last()};
    // close can report a deferred write error (NFS); it counts as a failure.
    if (::close(fd) != 0 && written && errno != EINTR) written = Err{OsError::last()};
    // Reached only after open succeeded, so only the file this call created is removed.
    if (!written) ::unlink(path.c_str());
    return written;
}

Result<void, OsError> rename_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Err{OsError::last()};
    return Ok{};
}

void sync_folder(const std::filesystem::path& folder) {
    // An empty folder, the parent of a bare file name, means the current directory.
    const char* name = folder.empty() ? "." : folder.c_str();
    // Failure to open or to flush the folder is ignored.
    const OwnedHandle dir(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

Result<void, OsError> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return Err{OsError::last()};
    return Ok{};
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace qel
