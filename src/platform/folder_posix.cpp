/*
 * Lists a folder's entries with readdir and queries each one by fstatat relative to the open
 * folder, without following links, then turns each stat into FileMetadata. file_metadata does the
 * same for one path with stat, which follows links. Dir closes the stream on every return, and the
 * fd from dirfd stays valid only while that stream is open.
 */
#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qel {

namespace {

FileMetadata metadata_from_stat(const struct stat& st) {
    FileMetadata m;
    if (S_ISREG(st.st_mode)) {
        m.kind = FileKind::File;
    } else if (S_ISDIR(st.st_mode)) {
        m.kind = FileKind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        m.kind = FileKind::Link;
    } else {
        m.kind = FileKind::Other;
    }
    // A negative st_size gives 0, so the cast cannot wrap.
    m.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    m.mtime_unix_ns = unix_ns_from_time(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    m.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
    return m;
}

class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    ~Dir() {
        if (dir_) ::closedir(dir_);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

}  // namespace

Result<std::vector<FolderEntry>, OsError> list_folder(const std::filesystem::path& folder) {
    Dir dir(::opendir(folder.c_str()));
    if (!dir.get()) return Err{OsError::last()};
    const int fd = ::dirfd(dir.get());
    std::vector<FolderEntry> entries;
    while (true) {
        // readdir returns null both at the end and on an error; only errno cleared beforehand
        // tells them apart.
        errno = 0;
        const struct dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0) {
                FolderEntry failed;
                failed.error = OsError::last();
                entries.push_back(std::move(failed));
            }
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        FolderEntry entry;
        entry.name = ListedName(d->d_name);
        struct stat st {};
        // An entry that vanished since readdir, or cannot be queried, is kept with its error
        // rather than ending the listing.
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.error = OsError::last();
        } else {
            entry.metadata = metadata_from_stat(st);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<FileMetadata, OsError> file_metadata(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Err{OsError::last()};
    return metadata_from_stat(st);
}

}  // namespace qel
