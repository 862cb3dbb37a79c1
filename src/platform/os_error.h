// OsError: an operating-system error code with its message, the cause that
// the program's error chains show after their own text.
//
// Two errors have no errno of their own: a path that names a FIFO, socket or
// device where a regular file is wanted (EINVAL, ERROR_INVALID_PARAMETER on Windows; told in both
// languages, since "Invalid argument" would tell the user nothing), and an
// allocation that failed while a file was read (ENOMEM, ERROR_NOT_ENOUGH_MEMORY on Windows; the
// system's text).
#pragma once

#include <string>

#include "model/bilingual.h"

namespace qel {

struct OsError {
    OsError() = default;
    explicit OsError(int c) : code(c) {}

    int code = 0;  // errno on POSIX, the system error code (GetLastError) on Windows
    // Set for an error of kind "other" that the program made itself (a
    // document that could not be produced): then the whole message.
    std::string text;
    // Set for a FIFO, socket or device where a regular file is wanted.
    bool not_regular_file = false;

    // The system's message and the code, e.g. "No such file or directory (os error 2)",
    // or `text` when it is set; a file that is not regular is told in the
    // language of `shared_language`. On Windows the system's part is
    // FormatMessageW's text without its line end.
    std::string message() const;
    // The same in a given language (only the not-a-regular-file text differs).
    std::string message_in(Language lang) const;
    // The reader of a pipe has gone: EPIPE; on Windows 109 (the pipe has been
    // ended), 232 (the pipe is being closed), 233 (no process is on the other
    // end) and 10058 (a shut-down socket).
    bool broken_pipe() const;
    // ENOENT; on Windows 2 (file not found) and 3 (path not found).
    bool not_found() const;
    bool out_of_memory() const;

    // The error of the last failed call (errno, GetLastError on Windows).
    static OsError last();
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
};

}  // namespace qel
