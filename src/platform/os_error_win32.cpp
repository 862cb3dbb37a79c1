#include "platform/os_error.h"

#include "platform/os_win32.h"

namespace qel {

static_assert(OsError::k_invalid_argument == ERROR_INVALID_PARAMETER &&
              OsError::k_no_memory == ERROR_NOT_ENOUGH_MEMORY);

std::string OsError::system_message() const {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view wide(buffer, length);
    // The system's texts end in a line end; the code follows on the same line.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.remove_suffix(1);
    std::string message = win32::utf8_from_wide(wide);
    if (buffer) ::LocalFree(buffer);
    if (message.empty()) message = "Unknown error";
    return message;
}

bool OsError::broken_pipe() const {
    return text.empty() && (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA ||
                            code == ERROR_PIPE_NOT_CONNECTED || code == win32::k_socket_shut_down);
}

bool OsError::not_found() const {
    return text.empty() && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
}

OsError OsError::last() { return OsError{static_cast<int>(::GetLastError())}; }

}  // namespace qel
