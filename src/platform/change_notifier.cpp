#include "platform/change_notifier.h"

#include <atomic>

#include "model/text.h"
#include "platform/path_text.h"

namespace qel {

namespace {

std::atomic<NotifierFault> g_fault_stage{NotifierFault::None};
std::atomic<int> g_fault_code{0};

}  // namespace

void set_change_notifier_fault(NotifierFault stage, int error_code) {
    g_fault_code.store(error_code);
    g_fault_stage.store(stage);
}

namespace notifier_detail {

int injected_fault(NotifierFault stage) {
    return g_fault_stage.load() == stage ? g_fault_code.load() : 0;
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
