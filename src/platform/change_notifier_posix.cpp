#include "platform/change_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/listed_name.h"
#include "platform/os_error.h"

namespace qel {

namespace {

constexpr std::uint32_t k_watch_mask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO |
                                       IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                                       IN_MOVE_SELF;

}  // namespace

std::optional<OsError> ChangeNotifier::open() {
    inotify_ = OwnedHandle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.valid()) return OsError::last();
    wake_ = OwnedHandle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_.valid()) return OsError::last();
    return std::nullopt;
}

std::optional<OsError> ChangeNotifier::add_folder(const std::filesystem::path& folder) {
    // IN_ONLYDIR: a file in the folder's place is refused, not watched.
    if (::inotify_add_watch(inotify_.get(), folder.c_str(), k_watch_mask | IN_ONLYDIR) < 0)
        return OsError::last();
    return std::nullopt;
}

void ChangeNotifier::wake() {
    const std::uint64_t one = 1;
    // An eventfd write only fails when the counter would overflow, which
    // one write from here cannot reach.
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

// The thread reads into a buffer of its own: nothing is left to the system.
void ChangeNotifier::finish() {}

void ChangeNotifier::run() {
    // Room for many events per read; each is a header plus a name of at most
    // NAME_MAX bytes and its padding.
    constexpr std::size_t k_buffer_size = 64 * 1024;
    auto buffer = std::make_unique<std::uint64_t[]>(k_buffer_size / sizeof(std::uint64_t));
    char* bytes = reinterpret_cast<char*>(buffer.get());
    bool reading = true;
    while (true) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, reading ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            handler_(Err{NotifierError{OsError::last().message()}});
            return;
        }
        if (fds[0].revents != 0) return;
        if (!reading || fds[1].revents == 0) continue;

        const ssize_t n = ::read(inotify_.get(), bytes, k_buffer_size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            handler_(Err{NotifierError{OsError::last().message()}});
            reading = false;
            continue;
        }
        std::vector<std::filesystem::path> paths;
        bool overflow = false;
        for (ssize_t offset = 0; offset < n;) {
            inotify_event event;
            std::memcpy(&event, bytes + offset, sizeof event);
            const char* name = bytes + offset + sizeof event;
            offset += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                overflow = true;
            } else if (event.len > 0) {
                const ListedName listed{std::string(name, ::strnlen(name, event.len))};
                paths.push_back(listed_path(folder_, listed));
            } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                paths.push_back(folder_);
            }
        }
        if (!paths.empty()) handler_(std::move(paths));
        if (overflow) {
            handler_(Err{NotifierError{notifier_detail::overflow_text(folder_)}});
        }
    }
}

}  // namespace qel
