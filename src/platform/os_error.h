// OsError: an operating-system error code with its message, the cause that
// the program's error chains show after their own text.
//
// Code outside src/platform never looks at the code itself: it asks the
// predicates (`not_found`, `is_a_folder`, `no_space`, ...), which know the
// codes of both systems (errno on POSIX, GetLastError's on Windows), and a
// test makes an error of a kind with `of_kind`, which takes the platform's
// own code for it, so that it expects the platform's own text.
//
// Two errors have no code of their own: a path that names a FIFO, socket or
// device where a regular file is wanted (EINVAL, ERROR_INVALID_PARAMETER on Windows; told in both
// languages, since "Invalid argument" would tell the user nothing), and an
// allocation that failed while a file was read (ENOMEM, ERROR_NOT_ENOUGH_MEMORY on Windows; the
// system's text). A folder opened, locked, renamed onto or deleted as a
// file is EISDIR on POSIX; Windows has no such error (it says "access
// denied"), so the Windows form of each of those calls reports
// ERROR_DIRECTORY_NOT_SUPPORTED when a folder stands at the path, with a
// text of our own where the system has none.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <system_error>

#include "model/bilingual.h"

namespace qel {

// The kinds of error the program asks about or a test injects.
enum class OsErrorKind : std::uint8_t {
    NotFound,          // ENOENT; ERROR_FILE_NOT_FOUND (and ERROR_PATH_NOT_FOUND)
    NotAFolder,        // ENOTDIR; ERROR_DIRECTORY
    IsAFolder,         // EISDIR; ERROR_DIRECTORY_NOT_SUPPORTED
    AccessDenied,      // EACCES (and EPERM); ERROR_ACCESS_DENIED
    NoSpace,           // ENOSPC (and EDQUOT); ERROR_DISK_FULL (and ERROR_HANDLE_DISK_FULL)
    Busy,              // EBUSY; ERROR_SHARING_VIOLATION (and ERROR_LOCK_VIOLATION)
    TooManyOpenFiles,  // EMFILE (and ENFILE); ERROR_TOO_MANY_OPEN_FILES
    BrokenPipe,        // EPIPE; ERROR_NO_DATA (and the others of `broken_pipe`)
    OutOfMemory,       // ENOMEM; ERROR_NOT_ENOUGH_MEMORY
    Io,                // EIO; ERROR_IO_DEVICE
    AlreadyExists,     // EEXIST; ERROR_ALREADY_EXISTS
    NotARegularFile,   // `OsError::not_a_regular_file`
};

struct OsError {
    OsError() = default;
    explicit OsError(int c) : code(c) {}

    int code = 0;  // errno on POSIX, the system error code (GetLastError) on Windows
    // Set for an error of kind "other" that the program made itself (a
    // document that could not be produced): then the whole message.
    std::string text;
    // Set for a FIFO, socket or device where a regular file is wanted.
    bool not_regular_file = false;

    bool operator==(const OsError&) const = default;

    // The system's message and the code, e.g. "No such file or directory (os error 2)",
    // or `text` when it is set; a file that is not regular is told in the
    // language of `shared_language`. On Windows the system's part is
    // FormatMessageW's text without its line end.
    std::string message() const;
    // The same in a given language (only the not-a-regular-file text differs).
    std::string message_in(Language lang) const;

    // What the error says, by kind; false for an error of kind "other" and
    // for one that is not a regular file (that has its own flag).
    // ENOENT; on Windows 2 (file not found) and 3 (path not found).
    bool not_found() const;
    // A path through something that is not a folder, or a folder wanted.
    bool not_a_folder() const;
    // A folder where a file is wanted.
    bool is_a_folder() const;
    bool access_denied() const;
    bool no_space() const;
    // Another process holds the file (a lock or, on Windows, a sharing mode).
    bool busy() const;
    bool too_many_open_files() const;
    // The reader of a pipe has gone: EPIPE; on Windows 109 (the pipe has been
    // ended), 232 (the pipe is being closed), 233 (no process is on the other
    // end) and 10058 (a shut-down socket).
    bool broken_pipe() const;
    bool out_of_memory() const;
    // The limit of watched folders is reached: inotify says so with ENOSPC
    // when a folder is added; Windows has no such limit (always false).
    bool watch_limit() const;

    // The error of the last failed call (errno, GetLastError on Windows).
    static OsError last();
    // An error of the given kind with the platform's own code.
    static OsError of_kind(OsErrorKind kind);
    // The error of a std::system_error: its code when it is the system's
    // (errno on POSIX, a system error code on Windows), else the library's
    // text of it.
    static OsError from_error_code(const std::error_code& error);
    // An error of kind "other" whose message is exactly `text`.
    static OsError other(std::string text);
    // A FIFO, socket or device where a regular file is wanted.
    static OsError not_a_regular_file();
    // Memory for a file's content could not be had.
    static OsError no_memory();

#ifdef _WIN32
    static constexpr int k_invalid_argument = 87;  // ERROR_INVALID_PARAMETER
    static constexpr int k_no_memory = 8;          // ERROR_NOT_ENOUGH_MEMORY
#else
    static constexpr int k_invalid_argument = 22;  // EINVAL
    static constexpr int k_no_memory = 12;         // ENOMEM
#endif

private:
    // The system's own text for `code`, without the code.
    std::string system_message() const;
    // The platform's code for a kind that has one.
    static int code_of(OsErrorKind kind);
    // A system error (not "other", not the not-a-regular-file flag) whose
    // code is one of `codes`.
    bool has_code(std::initializer_list<int> codes) const;
};

}  // namespace qel
