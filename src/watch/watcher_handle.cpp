#include "watch/watcher_handle.h"

#include <atomic>
#include <system_error>

#include "model/number_text.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/os_error.h"
#include "platform/path_text.h"

namespace qel {

WatcherHandle::~WatcherHandle() { stop_watcher(*this); }

Result<std::unique_ptr<WatcherHandle>, WatchError> start_watcher(std::filesystem::path folder,
                                                                 WatchConfig config) {
    // 1. The folder must be a folder, links followed.
    auto metadata = file_metadata(folder);
    if (!metadata || metadata->kind != FileKind::Folder) {
        return Err{WatchError{WatchError::NotADirectory{std::move(folder)}}};
    }

    auto handle = std::make_unique<WatcherHandle>();
    handle->folder_ = std::move(folder);
    handle->config_ = std::move(config);

    // 2. The input channel and the event channel.
    auto [input_sender, input_receiver] = make_channel<WatchInput>();
    auto [event_sender, event_receiver] = make_channel<WatchEvent>();
    handle->input_ = std::move(input_sender);
    handle->events_ = std::move(event_receiver);

    // 3. The change notifier, or the polling fallback notice as the first event.
    auto notifier = start_change_notifier(handle->folder_, handle->input_);
    if (notifier) {
        handle->notifier_ = std::move(*notifier);
    } else {
        event_sender.send(WatchEvent{WatchEvent::Warning{polling_fallback_notice(
            handle->folder_, handle->config_.poll_interval, notifier.error().text)}});
    }

    // 4. The stop flag.
    handle->stop_flag_ = std::make_shared<std::atomic<bool>>(false);

    // 5. The watcher thread with its own copies and the channel ends.
    try {
        handle->thread_ = std::thread(run_watch_loop, handle->folder_, handle->config_,
                                      std::move(input_receiver), event_sender, handle->stop_flag_);
    } catch (const std::system_error& e) {
        // Without a thread the watcher reports why and its event channel
        // closes, which the caller takes as a stopped watcher.
        const std::string reason = OsError::from_error_code(e.code()).message();
        event_sender.send(
            WatchEvent{WatchEvent::Error{{"cannot start the folder watcher: " + reason,
                                          "nie można uruchomić obserwatora folderu: " + reason}}});
    }
    return handle;
}

void request_recheck(WatcherHandle& handle, const std::filesystem::path& path) {
    handle.input_.send(WatchInput{WatchInput::Recheck{path}});
}

void stop_watcher(WatcherHandle& handle) {
    // 1. The stop flag, then Stop: a waiting watcher wakes at once, a
    //    scanning one ends after its scan.
    if (handle.stop_flag_) handle.stop_flag_->exchange(true, std::memory_order_seq_cst);
    handle.input_.send(WatchInput{WatchInput::Stop{}});
    // 2. No notification arrives after this; the notifier's sender is released.
    handle.notifier_.reset();
    // 3. Join the watcher thread; the event receiver is still alive meanwhile.
    if (handle.thread_.joinable()) handle.thread_.join();
}

void forward_change_event(const Sender<WatchInput>& sender, ChangeResult notification) {
    if (notification) {
        sender.send(WatchInput{WatchInput::Paths{std::move(notification).value()}});
    } else {
        sender.send(WatchInput{WatchInput::NotifyError{std::move(notification.error().text)}});
    }
}

Result<std::unique_ptr<ChangeNotifier>, NotifierError> start_change_notifier(
    const std::filesystem::path& folder, Sender<WatchInput> sender) {
    auto notifier = ChangeNotifier::create([sender = std::move(sender)](ChangeResult notification) {
        forward_change_event(sender, std::move(notification));
    });
    if (!notifier) return Err{std::move(notifier).error()};
    auto watched = (*notifier)->watch(folder);
    if (!watched) return Err{std::move(watched).error()};  // destroys the notifier
    return std::move(*notifier);
}

Bilingual polling_fallback_notice(const std::filesystem::path& folder,
                                  std::chrono::nanoseconds interval,
                                  const std::string& error_text) {
    const std::int64_t ns = interval.count();
    const double secs =
        static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
    const std::string shown = path_to_utf8(folder);
    const std::string every = shortest_text(secs);
    return {"cannot enable system notifications about changes in folder " + shown + " (" +
                error_text + "); watching it only by polling every " + every + " s",
            "nie można włączyć powiadomień systemowych o zmianach w folderze " + shown + " (" +
                error_text + "); obserwuję go tylko przez sprawdzanie co " + every + " s"};
}

}  // namespace qel
