/*
 * Provides the POSIX side of the special-file helpers: FIFOs come from mkfifo and links from
 * std::filesystem, while MappedDrive only records why no drive exists.
 */
#include "support/special_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace qel::test {

bool make_fifo(const std::filesystem::path& path) {
    // Mode 0600 gives only the owner read and write access.
    if (::mkfifo(path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);  // seam: own call
        return false;
    }
    return true;
}

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder) {
    std::error_code ec;
    if (folder) {
        std::filesystem::create_directory_symlink(target, link, ec);
    } else {
        std::filesystem::create_symlink(target, link, ec);
    }
    if (ec) ADD_FAILURE() << "symlink " << link << ": " << ec.message();
    return !ec;
}

FolderLink::FolderLink(const std::filesystem::path& target, const std::filesystem::path& link)
    : link_(link) {
    // On failure form_ stays None, so the destructor removes nothing.
    if (make_symlink(target, link, true)) form_ = Form::Link;
}

FolderLink::~FolderLink() {
    std::error_code ec;
    // std::filesystem::remove deletes a symbolic link itself without following it into the target
    // folder.
    if (made()) std::filesystem::remove(link_, ec);  // the link itself
}

bool set_modified_ago(const std::filesystem::path& path, std::chrono::nanoseconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // All arithmetic is in nanoseconds since the epoch. With now = 100 s plus 0 ns and age = 10 s,
    // t = 90,000,000,000, which splits below into {90, 0}.
    const std::int64_t t = now.tv_sec * 1'000'000'000LL + now.tv_nsec - age.count();
    const timespec at{static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
    const timespec times[2] = {at, at};
    // Both the access and modification times are set. AT_SYMLINK_NOFOLLOW changes a link's own
    // times rather than those of its target.
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

// Nothing is made here, so made() is false and drive() is empty.
MappedDrive::MappedDrive(const std::filesystem::path& target)
    : target_(target), why_("POSIX paths have no drive letters") {}

MappedDrive::~MappedDrive() = default;

}  // namespace qel::test
