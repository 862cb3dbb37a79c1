#include "platform/change_notifier.h"

#include <mutex>

#include "model/text.h"
#include "platform/path_text.h"

namespace qel {

namespace {

std::mutex g_fault_mutex;
NotifierFault g_fault_stage = NotifierFault::None;
OsError g_fault_error;

}  // namespace

void set_change_notifier_fault(NotifierFault stage, OsError error) {
    std::lock_guard lock(g_fault_mutex);
    g_fault_stage = stage;
    g_fault_error = std::move(error);
}

namespace notifier_detail {

std::optional<OsError> injected_fault(NotifierFault stage) {
    std::lock_guard lock(g_fault_mutex);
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

}  // namespace notifier_detail

}  // namespace qel
