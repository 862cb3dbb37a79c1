// OsError: an operating-system error code with its message, the cause that
// the program's error chains show after their own text.
#pragma once

#include <string>

namespace qel {

struct OsError {
    OsError() = default;
    explicit OsError(int c) : code(c) {}

    int code = 0;  // errno on POSIX
    // Set for an error of kind "other" that the program made itself (a
    // document that could not be produced): then the whole message.
    std::string text;

    // The system's message and the code, e.g. "No such file or directory (os error 2)",
    // or `text` when it is set.
    std::string message() const;
    bool broken_pipe() const;
    bool not_found() const;

    // The error of the last failed call (errno).
    static OsError last();
    // An error of kind "other" whose message is exactly `text`.
    static OsError other(std::string text);
};

}  // namespace qel
