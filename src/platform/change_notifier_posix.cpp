#include "platform/change_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os_error.h"

namespace qel {

namespace {

using notifier_detail::about_paths;
using notifier_detail::error_text;
using notifier_detail::injected_fault;

constexpr std::uint32_t k_watch_mask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO |
                                       IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF |
                                       IN_MOVE_SELF;

}  // namespace

ChangeNotifier::ChangeNotifier(int inotify_fd, int wake_fd, ChangeHandler handler)
    : inotify_fd_(inotify_fd), wake_fd_(wake_fd), handler_(std::move(handler)) {}

Result<std::unique_ptr<ChangeNotifier>, NotifierError> ChangeNotifier::create(
    ChangeHandler handler) {
    if (auto fault = injected_fault(NotifierFault::Create)) {
        return Err{NotifierError{error_text(*fault)}};
    }
    const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) return Err{NotifierError{error_text(OsError::last())}};
    const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        const OsError error = OsError::last();
        ::close(inotify_fd);
        return Err{NotifierError{error_text(error)}};
    }
    return std::unique_ptr<ChangeNotifier>(
        new ChangeNotifier(inotify_fd, wake_fd, std::move(handler)));
}

Result<void, NotifierError> ChangeNotifier::watch(const std::filesystem::path& folder) {
    if (thread_.joinable()) {
        return Err{NotifierError{"The notifier already watches a folder." + about_paths({folder})}};
    }
    std::optional<OsError> error = injected_fault(NotifierFault::Watch);
    // IN_ONLYDIR: a file in the folder's place is refused, not watched.
    if (!error && ::inotify_add_watch(inotify_fd_, folder.c_str(), k_watch_mask | IN_ONLYDIR) < 0)
        error = OsError::last();
    if (error) return Err{NotifierError{error_text(*error) + about_paths({folder})}};
    folder_ = folder;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        return Err{NotifierError{OsError::from_error_code(e.code()).message() +
                                 about_paths({folder})}};
    }
    return Ok{};
}

ChangeNotifier::~ChangeNotifier() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // An eventfd write only fails when the counter would overflow, which
        // one write from here cannot reach.
        [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    ::close(inotify_fd_);
    ::close(wake_fd_);
}

void ChangeNotifier::run() {
    // Room for many events per read; each is a header plus a name of at most
    // NAME_MAX bytes and its padding.
    constexpr std::size_t k_buffer_size = 64 * 1024;
    auto buffer = std::make_unique<std::uint64_t[]>(k_buffer_size / sizeof(std::uint64_t));
    char* bytes = reinterpret_cast<char*>(buffer.get());
    bool reading = true;
    while (true) {
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
        const int ready = ::poll(fds, reading ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            handler_(Err{NotifierError{OsError::last().message()}});
            return;
        }
        if (fds[0].revents != 0) return;
        if (!reading || fds[1].revents == 0) continue;

        const ssize_t n = ::read(inotify_fd_, bytes, k_buffer_size);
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
                paths.push_back(folder_ / std::string(name, ::strnlen(name, event.len)));
            } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                paths.push_back(folder_);
            }
        }
        if (!paths.empty()) handler_(std::move(paths));
        if (overflow) {
            handler_(Err{NotifierError{"Event queue overflowed; changes may have been missed." +
                                       about_paths({folder_})}});
        }
    }
}

}  // namespace qel
