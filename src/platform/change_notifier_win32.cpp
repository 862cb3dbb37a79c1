/*
 * Watches one folder with overlapped ReadDirectoryChangesW reads and turns each completed batch
 * into paths for `handler_`. `open` sets up the read buffer, the OVERLAPPED storage and two
 * manual-reset events. `add_folder` opens the folder, checks that it is a directory and issues the
 * first read, so it must follow `open`. `run` waits on the stop event and the read event, collects
 * a batch's names and issues the next read before handing them over. `wake` sets the stop event,
 * and `finish` cancels a pending read and waits for it, since the system writes into `buffer_`
 * until then.
 */
#include "platform/change_notifier.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/listed_name.h"
#include "platform/os_win32.h"

namespace qel {

namespace {

constexpr DWORD k_change_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

// The most the system fills per read; larger buffers fail on network shares.
constexpr DWORD k_buffer_size = 64 * 1024;

}  // namespace

std::optional<OsError> ChangeNotifier::open() {
    // Held as unsigned long so that the buffer is DWORD-aligned, as the FILE_NOTIFY_INFORMATION
    // records written into it require.
    buffer_.reset(new unsigned long[k_buffer_size / sizeof(unsigned long)]);
    overlapped_.reset(new char[sizeof(OVERLAPPED)]);
    // Manual-reset events: the thread looks at both after every wake.
    stop_event_ = OwnedHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_event_.valid()) return OsError::last();
    read_event_ = OwnedHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!read_event_.valid()) return OsError::last();
    return std::nullopt;
}

bool ChangeNotifier::start_read() {
    auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_.get());
    *overlapped = OVERLAPPED{};
    overlapped->hEvent = read_event_.get();
    ::ResetEvent(read_event_.get());
    // FALSE: only the folder's direct entries are watched, not its subfolders.
    if (!::ReadDirectoryChangesW(folder_handle_.get(), buffer_.get(), k_buffer_size, FALSE,
                                 k_change_filter, nullptr, overlapped, nullptr))
        return false;
    // Tells `finish` that the system still owns the buffer and the OVERLAPPED.
    read_pending_ = true;
    return true;
}

std::optional<OsError> ChangeNotifier::add_folder(const std::filesystem::path& folder) {
    OwnedHandle handle(::CreateFileW(win32::system_path(folder).c_str(), FILE_LIST_DIRECTORY,
                                     win32::k_share_all, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle.valid()) return OsError::last();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) return OsError::last();
    // A file in the folder's place is refused, not watched.
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return OsError::of_kind(OsErrorKind::NotAFolder);
    folder_handle_ = std::move(handle);
    // The first read is issued here: every change from now on is seen.
    if (!start_read()) {
        const OsError error = OsError::last();
        // With no read running, no folder handle is kept either.
        folder_handle_.reset();
        return error;
    }
    return std::nullopt;
}

void ChangeNotifier::wake() { ::SetEvent(stop_event_.get()); }

void ChangeNotifier::finish() {
    // No read was started, or `run` has already taken the last one's result.
    if (!read_pending_) return;
    // The system must be done with the buffer before it is freed.
    auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_.get());
    ::CancelIoEx(folder_handle_.get(), overlapped);
    DWORD ignored = 0;
    ::GetOverlappedResult(folder_handle_.get(), overlapped, &ignored, TRUE);
    read_pending_ = false;
}

void ChangeNotifier::run() {
    auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_.get());
    const HANDLE events[2] = {stop_event_.get(), read_event_.get()};
    const char* bytes = reinterpret_cast<const char*>(buffer_.get());
    bool reading = true;
    while (true) {
        // After a read error no new read is pending, so only the stop event is waited for.
        const DWORD woken = ::WaitForMultipleObjects(reading ? 2 : 1, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return;
        // Any other result, WAIT_FAILED among them, ends the thread after reporting the error.
        if (woken != WAIT_OBJECT_0 + 1) {
            handler_(Err{NotifierError{OsError::last().message()}});
            return;
        }
        DWORD size = 0;
        const bool completed =
            ::GetOverlappedResult(folder_handle_.get(), overlapped, &size, FALSE);
        // The event was set but the result is not ready yet, so the thread waits again.
        if (!completed && ::GetLastError() == ERROR_IO_INCOMPLETE) continue;
        read_pending_ = false;
        // ERROR_NOTIFY_ENUM_DIR means more changes came than the buffer could hold. It is reported
        // as an overflow below rather than as a failure.
        if (!completed && ::GetLastError() != ERROR_NOTIFY_ENUM_DIR) {
            handler_(Err{NotifierError{OsError::last().message()}});
            reading = false;
            continue;
        }

        // The names of this batch, taken out before the buffer is reused.
        std::vector<std::filesystem::path> paths;
        // A completed read of 0 bytes also means changes were dropped, so the caller has to look
        // at the folder again.
        const bool overflow = !completed || size == 0;
        for (DWORD offset = 0; completed && offset < size;) {
            FILE_NOTIFY_INFORMATION info;
            std::memcpy(&info, bytes + offset, sizeof info);
            const auto* name = reinterpret_cast<const wchar_t*>(
                bytes + offset + offsetof(FILE_NOTIFY_INFORMATION, FileName));
            // FileNameLength counts bytes and the name has no terminator. For example, 10 bytes
            // make a name of 5 UTF-16 units.
            const ListedName listed{std::wstring(name, info.FileNameLength / sizeof(wchar_t))};
            paths.push_back(listed_path(folder_, listed));
            // A NextEntryOffset of 0 marks the last record of the batch.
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
        if (overflow) handler_(Err{NotifierError{notifier_detail::overflow_text(folder_)}});
        // A failed new read is reported last, after the batch it followed.
        if (read_error) handler_(Err{NotifierError{read_error->message()}});
    }
}

}  // namespace qel
