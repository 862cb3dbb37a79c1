#include "platform/change_notifier.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/os_win32.h"

namespace qel {

namespace {

using notifier_detail::about_paths;
using notifier_detail::error_text;
using notifier_detail::injected_fault;

constexpr DWORD k_change_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

// The most the system fills per read; larger buffers fail on network shares.
constexpr DWORD k_buffer_size = 64 * 1024;

std::string overflow_text(const std::filesystem::path& folder) {
    return "Event queue overflowed; changes may have been missed." + about_paths({folder});
}

}  // namespace

ChangeNotifier::ChangeNotifier(void* stop_event, void* read_event, ChangeHandler handler)
    : stop_event_(stop_event),
      read_event_(read_event),
      buffer_(new unsigned long[k_buffer_size / sizeof(unsigned long)]),
      overlapped_(new char[sizeof(OVERLAPPED)]),
      handler_(std::move(handler)) {}

Result<std::unique_ptr<ChangeNotifier>, NotifierError> ChangeNotifier::create(
    ChangeHandler handler) {
    if (auto fault = injected_fault(NotifierFault::Create)) {
        return Err{NotifierError{error_text(*fault)}};
    }
    // Manual-reset events: the thread looks at both after every wake.
    win32::Handle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop.valid()) return Err{NotifierError{error_text(OsError::last())}};
    win32::Handle read(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!read.valid()) return Err{NotifierError{error_text(OsError::last())}};
    return std::unique_ptr<ChangeNotifier>(
        new ChangeNotifier(stop.release(), read.release(), std::move(handler)));
}

bool ChangeNotifier::start_read() {
    auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_.get());
    *overlapped = OVERLAPPED{};
    overlapped->hEvent = read_event_;
    ::ResetEvent(read_event_);
    if (!::ReadDirectoryChangesW(folder_handle_, buffer_.get(), k_buffer_size, FALSE,
                                 k_change_filter, nullptr, overlapped, nullptr))
        return false;
    read_pending_ = true;
    return true;
}

Result<void, NotifierError> ChangeNotifier::watch(const std::filesystem::path& folder) {
    if (thread_.joinable() || folder_handle_) {
        return Err{NotifierError{"The notifier already watches a folder." + about_paths({folder})}};
    }
    std::optional<OsError> error = injected_fault(NotifierFault::Watch);
    if (!error) {
        win32::Handle handle(::CreateFileW(
            folder.c_str(), FILE_LIST_DIRECTORY, win32::k_share_all, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!handle.valid()) {
            error = OsError::last();
        } else if (!::GetFileInformationByHandle(handle.get(), &info)) {
            error = OsError::last();
        } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // A file in the folder's place is refused, not watched.
            error = OsError::of_kind(OsErrorKind::NotAFolder);
        } else {
            folder_handle_ = handle.release();
            // The first read is issued here: every change from now on is seen.
            if (!start_read()) {
                error = OsError::last();
                ::CloseHandle(folder_handle_);
                folder_handle_ = nullptr;
            }
        }
    }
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
        ::SetEvent(stop_event_);
        thread_.join();
    }
    if (folder_handle_) {
        if (read_pending_) {
            // The system must be done with the buffer before it is freed.
            auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_.get());
            ::CancelIoEx(folder_handle_, overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(folder_handle_, overlapped, &ignored, TRUE);
        }
        ::CloseHandle(folder_handle_);
    }
    ::CloseHandle(stop_event_);
    ::CloseHandle(read_event_);
}

void ChangeNotifier::run() {
    auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_.get());
    const HANDLE events[2] = {stop_event_, read_event_};
    const char* bytes = reinterpret_cast<const char*>(buffer_.get());
    bool reading = true;
    while (true) {
        const DWORD woken = ::WaitForMultipleObjects(reading ? 2 : 1, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return;
        if (woken != WAIT_OBJECT_0 + 1) {
            handler_(Err{NotifierError{OsError::last().message()}});
            return;
        }
        DWORD size = 0;
        const bool completed = ::GetOverlappedResult(folder_handle_, overlapped, &size, FALSE);
        if (!completed && ::GetLastError() == ERROR_IO_INCOMPLETE) continue;
        read_pending_ = false;
        if (!completed && ::GetLastError() != ERROR_NOTIFY_ENUM_DIR) {
            handler_(Err{NotifierError{OsError::last().message()}});
            reading = false;
            continue;
        }

        // The names of this batch, taken out before the buffer is reused.
        std::vector<std::filesystem::path> paths;
        const bool overflow = !completed || size == 0;
        for (DWORD offset = 0; completed && offset < size;) {
            FILE_NOTIFY_INFORMATION info;
            std::memcpy(&info, bytes + offset, sizeof info);
            const auto* name = reinterpret_cast<const wchar_t*>(
                bytes + offset + offsetof(FILE_NOTIFY_INFORMATION, FileName));
            paths.push_back(folder_ / std::wstring(name, info.FileNameLength / sizeof(wchar_t)));
            if (info.NextEntryOffset == 0) break;
            offset += info.NextEntryOffset;
        }
        // The next read is issued before the handler runs, so that changes
        // made meanwhile are seen.
        std::optional<OsError> read_error;
        if (!start_read()) {
            read_error = OsError::last();
            reading = false;
        }
        if (!paths.empty()) handler_(std::move(paths));
        if (overflow) handler_(Err{NotifierError{overflow_text(folder_)}});
        if (read_error) handler_(Err{NotifierError{read_error->message()}});
    }
}

}  // namespace qel
