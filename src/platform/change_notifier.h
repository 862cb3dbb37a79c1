// ChangeNotifier: system notifications of changes in one folder (not its
// subfolders), delivered to a handler on a thread of the notifier's own.
//
// POSIX form: inotify on the folder for creation, writes, attribute changes,
// renames and removals of its entries and of the folder itself. The thread
// waits in poll() on the inotify descriptor and on an eventfd that the
// destructor signals; it never wakes otherwise. Each read of the inotify
// descriptor is one batch: the paths it names (the folder joined with the
// entry name by `listed_path`, platform/listed_name.h, or the folder itself)
// go to the handler in one call. A queue
// overflow or a read error goes to the handler as an error; after a read
// error the thread stops reading (so a broken descriptor cannot spin) and
// only waits to be stopped.
//
// Windows form: ReadDirectoryChangesW on the folder, opened for listing
// with the share modes read, write and delete (so that the folder's files
// can still be renamed and deleted) and for overlapped I/O. `watch` issues
// the first read itself, so that every change after it returns is seen, and
// starts the thread, which waits on the read's event and on a stop event
// that the destructor sets. Each completed read is one batch: the names it
// reports (creations, writes, size and attribute changes, both names of a
// rename, removals) joined to the folder by `listed_path`, so that each path
// reaches its entry as a listing's would. The next read is issued before the
// handler runs. A read that completes with no data (the system's buffer
// overflowed) goes to the handler as the queue overflow; a failed read as an
// error, after which the thread only waits to be stopped. Before the thread
// ends it cancels the read in progress and waits for it, so the system no
// longer writes into the buffer.
//
// Lifecycle: `create` makes the descriptors, `watch` adds the folder and
// starts the thread; the destructor wakes and joins the thread, closes the
// descriptors and destroys the handler (with whatever it holds). These
// steps are written once (change_notifier.cpp) over the platform's parts;
// every system object is held by an OwnedHandle, so a failure at any step
// closes what the steps before made.
//
// Error texts: "No path was found." (the folder does not exist), "OS file
// watch limit reached." (the inotify watch limit: `OsError::watch_limit`),
// otherwise the system error's message (a file in the folder's place is
// `OsError::not_a_folder`); followed by " about " and the paths in debug
// form when the error concerns a path.
//
// Tests can make creation or watching fail with a chosen error
// (`set_change_notifier_fault` with `OsError::of_kind`), to exercise the
// polling-only mode.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/result.h"
#include "platform/os_error.h"
#include "platform/owned_handle.h"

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
    explicit ChangeNotifier(ChangeHandler handler);

    // The platform's parts, under the shared `create`, `watch` and destructor.
    // Makes the system's objects; the error when one cannot be made.
    std::optional<OsError> open();
    // Starts watching `folder`, before the thread exists; the error when it
    // cannot.
    std::optional<OsError> add_folder(const std::filesystem::path& folder);
    // Tells the thread to end.
    void wake();
    // After the thread has ended: makes sure the system no longer uses what
    // it was given.
    void finish();
    // The thread.
    void run();

#ifdef _WIN32
    bool start_read();

    OwnedHandle stop_event_;                   // set by the destructor
    OwnedHandle read_event_;                   // signalled when a read completes
    OwnedHandle folder_handle_;                // the watched folder, from `watch`
    bool read_pending_ = false;                // a read is issued and not yet completed
    std::unique_ptr<unsigned long[]> buffer_;  // DWORD-aligned, for the system
    std::unique_ptr<char[]> overlapped_;       // the OVERLAPPED of the read
#else
    OwnedHandle inotify_;
    OwnedHandle wake_;  // an eventfd
#endif
    ChangeHandler handler_;
    std::filesystem::path folder_;
    bool watching_ = false;
    std::thread thread_;
};

// Test hook: where the next notifiers fail, and with which error.
enum class NotifierFault { None, Create, Watch };
void set_change_notifier_fault(NotifierFault stage, OsError error = {});

// Shared by the platform forms of the notifier.
namespace notifier_detail {
// The injected error for `stage`, if any.
std::optional<OsError> injected_fault(NotifierFault stage);
// The text of an error of creating the notifier or watching a folder.
std::string error_text(const OsError& error);
// " about [...]": the paths in debug form.
std::string about_paths(const std::vector<std::filesystem::path>& paths);
// The error of a lost batch of changes.
std::string overflow_text(const std::filesystem::path& folder);
}  // namespace notifier_detail

}  // namespace qel
