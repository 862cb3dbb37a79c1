#include "cli/watch_command.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/language.h"
#include "cli/messages.h"
#include "cli/watch_event_output.h"
#include "cli/watch_options.h"
#include "library/library_folder.h"
#include "library/library_store.h"
#include "library/settings.h"
#include "platform/file_meta.h"
#include "platform/folder.h"
#include "platform/path_text.h"
#include "watch/ready_import.h"
#include "watch/watcher_handle.h"

namespace qel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr nanoseconds k_poll_interval = std::chrono::milliseconds(500);
constexpr nanoseconds k_longest_wait = std::chrono::seconds(3600);

std::string watching_disabled_text(const std::filesystem::path& settings_path) {
    const std::string path = path_to_utf8(settings_path);
    if (current_language() == Language::Pl) {
        return "obserwowanie folderu telemetrii jest wyłączone w ustawieniach (" + path +
               ": watch_enabled = false); podaj folder jawnie (qel watch FOLDER) albo włącz "
               "obserwowanie w ustawieniach";
    }
    return "telemetry folder watching is disabled in the settings (" + path +
           ": watch_enabled = false); give the folder explicitly (qel watch FOLDER) or enable "
           "watching in the settings";
}

// The watched folder: FOLDER, else the settings' telemetry folder when
// watching is enabled there.
Result<std::filesystem::path, Error> watched_folder(const WatchArgs& args,
                                                    const std::filesystem::path& library_dir,
                                                    const Settings& settings) {
    if (args.dir) return *args.dir;
    if (settings.watch_enabled) return settings.telemetry_dir;
    return Err{
        Error(watching_disabled_text(absolute_or_given(library_settings_path(library_dir))))};
}

nanoseconds until(Clock::time_point from, Clock::time_point to) {
    if (to <= from) return nanoseconds::zero();
    return std::chrono::duration_cast<nanoseconds>(to - from);
}

// How the main loop ended.
enum class LoopEnd { TimeIsUp, WatcherStopped, OutputClosed };

// The event printer of the command.
WatchEventPrinter printer(bool json) {
    return [json](const WatchOutputEvent& event) { return print_watch_event(json, event); };
}

// Announces the due retries and has the watcher report their files again.
Result<bool, Error> retry_due_files(WatchSession& session, WatcherHandle& watcher,
                                    const WatchEventPrinter& print) {
    for (const auto& path : take_due_paths(session.retry, Clock::now())) {
        const std::uint64_t attempt = retry_attempts(session.retry, path) + 1;
        auto printed = print(watch_event::Retry{path_to_utf8(path), attempt});
        if (!printed.ok() || !*printed) return printed;
        request_recheck(watcher, path);
    }
    return true;
}

// While files wait for the settings: every 2 s, when settings.json's stamp
// differs from the one they were parked with, has the watcher report them
// all again.
void recheck_on_settings_change(WatchSession& session, WatcherHandle& watcher) {
    const auto now = Clock::now();
    if (session.waiting_for_settings.empty() || now < session.next_settings_check) return;
    session.next_settings_check = now + k_settings_check_interval;
    if (file_stamp(session.settings_path) == session.settings_stamp) return;
    auto waiting = std::move(session.waiting_for_settings);
    session.waiting_for_settings.clear();
    for (const auto& path : waiting) request_recheck(watcher, path);
}

// The main loop: one watcher event per pass, then due retries and the
// settings comparison.
Result<LoopEnd, Error> watch_loop(WatchSession& session, WatcherHandle& watcher,
                                  std::optional<Clock::time_point> deadline,
                                  const WatchEventPrinter& print) {
    while (true) {
        // The wait: at most 3600 s, the deadline, the next retry, the next settings check.
        const auto now = Clock::now();
        nanoseconds wait = k_longest_wait;
        if (deadline) {
            const nanoseconds remaining = until(now, *deadline);
            if (remaining == nanoseconds::zero()) return LoopEnd::TimeIsUp;
            wait = std::min(wait, remaining);
        }
        if (const auto due = time_until_next_due(session.retry, now)) wait = std::min(wait, *due);
        if (!session.waiting_for_settings.empty()) {
            wait = std::min(wait, until(now, session.next_settings_check));
        }

        // One event from the watcher.
        auto received = watcher.events().recv_for(wait);
        if (received.status == RecvStatus::Disconnected) return LoopEnd::WatcherStopped;
        if (received.status == RecvStatus::Received) {
            auto& value = received.message->value;
            Result<bool, Error> printed = true;
            if (auto* ready = std::get_if<WatchEvent::FileReady>(&value)) {
                printed = import_ready_file(session, ready->path, ready->stamp, print);
            } else if (auto* warning = std::get_if<WatchEvent::Warning>(&value)) {
                printed = print(watch_event::Warning{pick_language(warning->text)});
            } else if (auto* error = std::get_if<WatchEvent::Error>(&value)) {
                printed = print(watch_event::Error{pick_language(error->text)});
            }
            if (!printed.ok()) return Err{std::move(printed).error()};
            if (!*printed) return LoopEnd::OutputClosed;
        }

        // Due retries.
        auto retried = retry_due_files(session, watcher, print);
        if (!retried.ok()) return Err{std::move(retried).error()};
        if (!*retried) return LoopEnd::OutputClosed;

        // A change of settings.json releases the files that wait for it.
        recheck_on_settings_change(session, watcher);
    }
}

}  // namespace

Result<void, Error> run_watch_command(const WatchArgs& args) {
    // Option values, before anything is touched.
    auto options = watch_options(args);
    if (!options.ok()) return Err{std::move(options).error()};

    // The library folder and its settings.
    const std::filesystem::path library_dir = args.library ? *args.library : default_library_dir();
    auto [settings, settings_warning] = load_settings(library_dir);

    // The watched folder, which must be a folder (links followed).
    auto folder = watched_folder(args, library_dir, settings);
    if (!folder.ok()) return Err{std::move(folder).error()};
    const auto metadata = file_metadata(*folder);
    if (!metadata.ok() || metadata->kind != FileKind::Folder) {
        return Err{Error::from(WatchError{WatchError::NotADirectory{*folder}})};
    }

    // The library folder created and opened.
    auto root = create_library_dirs(library_dir);
    if (!root.ok()) return Err{Error::from(root.error())};
    auto opened = open_library(*root);
    if (!opened.ok()) return Err{Error::from(opened.error())};

    // The watcher.
    WatchConfig config{"ibt", options->stable_for.saturated(), k_poll_interval};
    auto started = start_watcher(*folder, config);
    if (!started.ok()) return Err{Error::from(started.error())};
    std::unique_ptr<WatcherHandle> watcher = std::move(*started);

    // The Start event; a closed standard output ends the command quietly.
    const WatchEventPrinter print = printer(args.json);
    watch_event::Start start;
    start.dir = path_to_utf8(*folder);
    start.library = path_to_utf8(opened->store.root);
    start.stable_secs = options->stable_for.as_secs_f64();
    start.poll_secs = 0.5;
    for (const auto& d : options->delays) start.retry_secs.push_back(d.as_secs_f64());
    start.library_warning = pick_language_owned(std::move(opened->notice));
    start.settings_warning = pick_language_owned(std::move(settings_warning));
    auto printed = print(start);
    if (!printed.ok()) return Err{std::move(printed).error()};
    if (!*printed) return Ok{};

    // The deadline counts from here; one beyond the clock's range is none.
    std::optional<Clock::time_point> deadline;
    if (options->exit_after)
        deadline = instant_after(Clock::now(), options->exit_after->saturated());

    // The session and the loop.
    auto session = std::make_unique<WatchSession>(WatchSession{
        .store = std::move(opened->store),
        .retry = RetryQueue{{}, {}},
        .settings_path = {},
        .settings_stamp = std::nullopt,
        .next_settings_check = Clock::now(),
        .imported_files = 0,
        .waiting_for_settings = {},
        .json = args.json,
    });
    session->settings_path = library_settings_path(session->store.root);
    for (const auto& d : options->delays) session->retry.delays.push_back(d.saturated());
    auto ended = watch_loop(*session, *watcher, deadline, print);

    // The end: the session dropped, then the watcher stopped.
    const std::uint64_t imported = session->imported_files;
    session.reset();
    watcher.reset();
    if (!ended.ok()) return Err{std::move(ended).error()};
    if (*ended == LoopEnd::OutputClosed) return Ok{};

    // The Stop event.
    const Msg reason = *ended == LoopEnd::TimeIsUp ? Msg::TimeIsUp : Msg::WatcherStopped;
    auto stopped = print(watch_event::Stop{std::string(catalog_text(reason)), imported});
    if (!stopped.ok()) return Err{std::move(stopped).error()};
    return Ok{};
}

}  // namespace qel
