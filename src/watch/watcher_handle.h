// WatcherHandle: the caller's side of a running folder watcher.
//
// `start_watcher` checks that the folder is a folder, connects a change
// notifier to the watcher's input channel (or, when none can be had, queues
// the polling fallback notice as the first event) and starts the watcher
// thread. The handle owns the notifier and the thread; destroying it runs
// `stop_watcher`: set the stop flag, send Stop, destroy the notifier (its
// thread ends and its sender is released), then join the watcher thread. The
// event receiver lives until after the join, so the watcher never fails a
// send while being stopped, and the caller, once it has taken the remaining
// events, sees the event channel disconnected.
//
// Threads: the caller's, the watcher's and the notifier's. They share only
// the two channels and the stop flag.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "model/bilingual.h"
#include "model/result.h"
#include "platform/change_notifier.h"
#include "watch/channel.h"
#include "watch/folder_watcher.h"
#include "watch/watch_error.h"

namespace qel {

class WatcherHandle {
public:
    WatcherHandle() = default;
    ~WatcherHandle();
    WatcherHandle(const WatcherHandle&) = delete;
    WatcherHandle& operator=(const WatcherHandle&) = delete;

    // Where the watcher's events arrive.
    Receiver<WatchEvent>& events() { return events_; }
    const std::filesystem::path& folder() const { return folder_; }
    const WatchConfig& config() const { return config_; }
    // True while a change notifier is connected.
    bool has_notifier() const { return notifier_ != nullptr; }

private:
    friend Result<std::unique_ptr<WatcherHandle>, WatchError> start_watcher(
        std::filesystem::path folder, WatchConfig config);
    friend void request_recheck(WatcherHandle& handle, const std::filesystem::path& path);
    friend void stop_watcher(WatcherHandle& handle);

    Receiver<WatchEvent> events_;
    Sender<WatchInput> input_;
    std::unique_ptr<ChangeNotifier> notifier_;
    std::filesystem::path folder_;
    WatchConfig config_;
    StopFlag stop_flag_;
    std::thread thread_;
};

// Starts watching `folder`; NotADirectory when it is missing or not a folder
// (a link to a folder counts as a folder), and then nothing has been started.
Result<std::unique_ptr<WatcherHandle>, WatchError> start_watcher(std::filesystem::path folder,
                                                                 WatchConfig config);

// Asks the watcher to report the file at `path` again once it is stable, even
// with an unchanged stamp. Dropped silently when the watcher has ended.
void request_recheck(WatcherHandle& handle, const std::filesystem::path& path);

// Ends the watcher and returns once its thread has finished; the destructor
// runs it. A second call does nothing.
void stop_watcher(WatcherHandle& handle);

// The notifier's handler: a change becomes Paths, an error NotifyError; a
// failed send (the watcher has ended) is ignored.
void forward_change_event(const Sender<WatchInput>& sender, ChangeResult notification);

// Connects a notifier to the input channel, watching `folder` non-recursively.
Result<std::unique_ptr<ChangeNotifier>, NotifierError> start_change_notifier(
    const std::filesystem::path& folder, Sender<WatchInput> sender);

// The notice that the folder is only polled, with the reason the notifier
// could not be started and the interval in seconds (0.5 s gives 0.5).
Bilingual polling_fallback_notice(const std::filesystem::path& folder,
                                  std::chrono::nanoseconds interval, const std::string& error_text);

}  // namespace qel
