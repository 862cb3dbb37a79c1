// ChangeNotifier: system notifications of changes in one folder (not its
// subfolders), delivered to a handler on a thread of the notifier's own.
//
// POSIX form: inotify on the folder for creation, writes, attribute changes,
// renames and removals of its entries and of the folder itself. The thread
// waits in poll() on the inotify descriptor and on an eventfd that the
// destructor signals; it never wakes otherwise. Each read of the inotify
// descriptor is one batch: the paths it names (the folder joined with the
// entry name, or the folder itself) go to the handler in one call. A queue
// overflow or a read error goes to the handler as an error; after a read
// error the thread stops reading (so a broken descriptor cannot spin) and
// only waits to be stopped.
//
// Lifecycle: `create` makes the descriptors, `watch` adds the folder and
// starts the thread; the destructor wakes and joins the thread, closes the
// descriptors and destroys the handler (with whatever it holds).
//
// Error texts: "No path was found." (the folder does not exist), "OS file
// watch limit reached." (the inotify watch limit), otherwise the system
// error's message; followed by " about " and the paths in debug form when the
// error concerns a path.
//
// Tests can make creation or watching fail with a chosen error code
// (`set_change_notifier_fault`), to exercise the polling-only mode.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/result.h"

namespace qel {

struct NotifierError {
    std::string text;
};

using ChangeResult = Result<std::vector<std::filesystem::path>, NotifierError>;
using ChangeHandler = std::function<void(ChangeResult)>;

class ChangeNotifier {
public:
    static Result<std::unique_ptr<ChangeNotifier>, NotifierError> create(ChangeHandler handler);

    // Watches `folder` without its subfolders and starts delivering changes.
    // One folder per notifier.
    Result<void, NotifierError> watch(const std::filesystem::path& folder);

    ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

private:
    ChangeNotifier(int inotify_fd, int wake_fd, ChangeHandler handler);
    void run();

    int inotify_fd_;
    int wake_fd_;
    ChangeHandler handler_;
    std::filesystem::path folder_;
    std::thread thread_;
};

// Test hook: where the next notifiers fail, and with which errno.
enum class NotifierFault { None, Create, Watch };
void set_change_notifier_fault(NotifierFault stage, int error_code);

}  // namespace qel
