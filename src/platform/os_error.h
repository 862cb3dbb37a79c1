// OsError: an operating-system error code with its message, the cause that
// the program's error chains show after their own text.
#pragma once

#include <string>

namespace qel {

struct OsError {
    OsError() = default;
    explicit OsError(int c) : code(c) {}

    int code = 0;  // errno on POSIX, the system error code (GetLastError) on Windows
    // Set for an error of kind "other" that the program made itself (a
    // document that could not be produced): then the whole message.
    std::string text;

    // The system's message and the code, e.g. "No such file or directory (os error 2)",
    // or `text` when it is set. On Windows the message is FormatMessageW's
    // text without its line end.
    std::string message() const;
    // The reader of a pipe has gone: EPIPE; on Windows 109 (the pipe has been
    // ended), 232 (the pipe is being closed), 233 (no process is on the other
    // end) and 10058 (a shut-down socket).
    bool broken_pipe() const;
    // ENOENT; on Windows 2 (file not found) and 3 (path not found).
    bool not_found() const;

    // The error of the last failed call (errno, GetLastError on Windows).
    static OsError last();
    // An error of kind "other" whose message is exactly `text`.
    static OsError other(std::string text);
};

}  // namespace qel
