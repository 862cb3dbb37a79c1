#include "platform/change_notifier.h"

#include <atomic>
#include <new>
#include <system_error>

#include "model/text.h"
#include "platform/os_error.h"
#include "platform/path_text.h"

namespace qel {

namespace {

std::atomic<NotifierFault> g_fault_stage{NotifierFault::None};
std::atomic<int> g_fault_code{0};

// The injected error code for `stage`, or 0.
int injected_fault(NotifierFault stage) {
    return g_fault_stage.load() == stage ? g_fault_code.load() : 0;
}

std::string error_text(int code) {
    const OsError error{code};
    if (error.not_found()) return "No path was found.";
    if (notifier_detail::is_watch_limit(code)) return "OS file watch limit reached.";
    return error.message();
}

}  // namespace

void set_change_notifier_fault(NotifierFault stage, int error_code) {
    g_fault_code.store(error_code);
    g_fault_stage.store(stage);
}

ChangeNotifier::ChangeNotifier(ChangeHandler handler) : handler_(std::move(handler)) {}

Result<std::unique_ptr<ChangeNotifier>, NotifierError> ChangeNotifier::create(
    ChangeHandler handler) {
    if (int code = injected_fault(NotifierFault::Create))
        return Err{NotifierError{error_text(code)}};
    std::unique_ptr<ChangeNotifier> notifier;
    try {
        notifier.reset(new ChangeNotifier(std::move(handler)));
        // On failure the notifier goes with whatever `open` made.
        if (int code = notifier->open()) return Err{NotifierError{error_text(code)}};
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
    int code = injected_fault(NotifierFault::Watch);
    if (code == 0) code = add_folder(folder);
    if (code != 0) return Err{NotifierError{error_text(code) + about_paths({folder})}};
    watching_ = true;
    folder_ = folder;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        return Err{NotifierError{e.code().message() + about_paths({folder})}};
    }
    return Ok{};
}

ChangeNotifier::~ChangeNotifier() {
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    finish();
}

namespace notifier_detail {

std::string about_paths(const std::vector<std::filesystem::path>& paths) {
    std::string text = " about [";
    for (std::size_t i = 0; i < paths.size(); ++i) {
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
