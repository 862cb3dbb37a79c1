/*
 * Holds the platform-independent steps of ChangeNotifier. create builds the object and calls the
 * platform's open. watch refuses a second folder, adds the folder and starts the thread running
 * run. The destructor wakes and joins the thread, then calls finish. A process-wide fault, guarded
 * by a mutex, lets tests make create or watch fail before the system is touched.
 */
#include "platform/change_notifier.h"

#include <mutex>
#include <new>
#include <system_error>

#include "model/text.h"
#include "platform/path_text.h"

namespace qel {

namespace {

// Guards the fault stage and error, which a test may set while notifiers are created on other
// threads.
std::mutex g_fault_mutex;
NotifierFault g_fault_stage = NotifierFault::None;
OsError g_fault_error;

}  // namespace

void set_change_notifier_fault(NotifierFault stage, OsError error) {
    std::lock_guard lock(g_fault_mutex);
    g_fault_stage = stage;
    g_fault_error = std::move(error);
}

ChangeNotifier::ChangeNotifier(ChangeHandler handler) : handler_(std::move(handler)) {}

Result<std::unique_ptr<ChangeNotifier>, NotifierError> ChangeNotifier::create(
    ChangeHandler handler) {
    using notifier_detail::error_text;
    // Checked before anything is allocated, so an injected Create failure makes no system object.
    if (auto fault = notifier_detail::injected_fault(NotifierFault::Create))
        return Err{NotifierError{error_text(*fault)}};
    std::unique_ptr<ChangeNotifier> notifier;
    try {
        // The constructor is private, so `new` is used here. bad_alloc from it or from open is
        // caught below.
        notifier.reset(new ChangeNotifier(std::move(handler)));
        // On failure the notifier goes with whatever `open` made.
        if (auto error = notifier->open()) return Err{NotifierError{error_text(*error)}};
    } catch (const std::bad_alloc&) {
        return Err{NotifierError{OsError::no_memory().message()}};
    }
    return notifier;
}

Result<void, NotifierError> ChangeNotifier::watch(const std::filesystem::path& folder) {
    using notifier_detail::about_paths;
    if (watching_) {
        return Err{NotifierError{"The notifier already watches a folder." + about_paths({folder})}};
    }
    std::optional<OsError> error = notifier_detail::injected_fault(NotifierFault::Watch);
    if (!error) error = add_folder(folder);
    if (error)
        return Err{NotifierError{notifier_detail::error_text(*error) + about_paths({folder})}};
    // Both are set before the thread starts, and the lambda captures `this`, so the destructor
    // must join before members go.
    watching_ = true;
    folder_ = folder;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        return Err{
            NotifierError{OsError::from_error_code(e.code()).message() + about_paths({folder})}};
    }
    return Ok{};
}

ChangeNotifier::~ChangeNotifier() {
    // The thread is joinable only when watch started it. finish runs in every case, including
    // after a failed open.
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    finish();
}

namespace notifier_detail {

std::optional<OsError> injected_fault(NotifierFault stage) {
    std::lock_guard lock(g_fault_mutex);
    // None never matches. A set stage keeps failing every notifier until
    // set_change_notifier_fault(None) clears it, and each call returns a copy of the error.
    if (stage == NotifierFault::None || g_fault_stage != stage) return std::nullopt;
    return g_fault_error;
}

std::string error_text(const OsError& error) {
    if (error.watch_limit()) return "OS file watch limit reached.";
    if (error.not_found()) return "No path was found.";
    return error.message();
}

std::string about_paths(const std::vector<std::filesystem::path>& paths) {
    std::string text = " about [";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Two paths give ` about ["a", "b"]`.
        if (i) text += ", ";
#ifdef _WIN32
        text += debug_quoted(path_to_utf8(paths[i]));
#else
        text += debug_quoted(paths[i].native());  // the bytes as they are
#endif
    }
    text += "]";
    return text;
}

std::string overflow_text(const std::filesystem::path& folder) {
    return "Event queue overflowed; changes may have been missed." + about_paths({folder});
}

}  // namespace notifier_detail

}  // namespace qel
