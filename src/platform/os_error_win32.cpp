#include "platform/os_error.h"

#include "platform/os_win32.h"

namespace qel {

static_assert(OsError::k_invalid_argument == ERROR_INVALID_PARAMETER &&
              OsError::k_no_memory == ERROR_NOT_ENOUGH_MEMORY);

namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack: "an
// operation is not supported on a directory".
constexpr int k_directory_not_supported = 336;

// Texts for the codes the program reports itself, where the system has none
// (Wine has no text for ERROR_DIRECTORY_NOT_SUPPORTED).
const char* own_text(int code) {
    if (code == k_directory_not_supported) return "Is a directory";
    return nullptr;
}

}  // namespace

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
    if (message.empty() && own_text(code)) message = own_text(code);
    if (message.empty()) message = "Unknown error";
    return message;
}

int OsError::code_of(OsErrorKind kind) {
    switch (kind) {
        case OsErrorKind::NotFound: return ERROR_FILE_NOT_FOUND;
        case OsErrorKind::NotAFolder: return ERROR_DIRECTORY;
        case OsErrorKind::IsAFolder: return k_directory_not_supported;
        case OsErrorKind::AccessDenied: return ERROR_ACCESS_DENIED;
        case OsErrorKind::NoSpace: return ERROR_DISK_FULL;
        case OsErrorKind::Busy: return ERROR_SHARING_VIOLATION;
        case OsErrorKind::TooManyOpenFiles: return ERROR_TOO_MANY_OPEN_FILES;
        case OsErrorKind::BrokenPipe: return ERROR_NO_DATA;
        case OsErrorKind::OutOfMemory: return ERROR_NOT_ENOUGH_MEMORY;
        case OsErrorKind::Io: return ERROR_IO_DEVICE;
        case OsErrorKind::AlreadyExists: return ERROR_ALREADY_EXISTS;
        case OsErrorKind::NotARegularFile: return ERROR_INVALID_PARAMETER;
    }
    return ERROR_INVALID_PARAMETER;
}

bool OsError::not_found() const { return has_code({ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}); }
bool OsError::not_a_folder() const { return has_code({ERROR_DIRECTORY}); }
bool OsError::is_a_folder() const { return has_code({k_directory_not_supported}); }
bool OsError::access_denied() const { return has_code({ERROR_ACCESS_DENIED}); }
bool OsError::no_space() const { return has_code({ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}); }
bool OsError::busy() const {
    return has_code({ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_BUSY});
}
bool OsError::too_many_open_files() const { return has_code({ERROR_TOO_MANY_OPEN_FILES}); }
bool OsError::broken_pipe() const {
    return has_code(
        {ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED, win32::k_socket_shut_down});
}
bool OsError::watch_limit() const { return false; }

OsError OsError::from_error_code(const std::error_code& error) {
    // The C++ library reports most failures (a thread that cannot be made)
    // in the generic category, as errno values: their text is its own.
    if (error.category() == std::system_category()) return OsError{error.value()};
    return other(error.message());
}

OsError OsError::last() { return OsError{static_cast<int>(::GetLastError())}; }

OsError win32::last_error_at(const std::wstring& system_path) {
    const OsError error = OsError::last();
    if (!error.access_denied()) return error;
    const DWORD attributes = ::GetFileAttributesW(system_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return OsError{k_directory_not_supported};
    return error;
}

}  // namespace qel
