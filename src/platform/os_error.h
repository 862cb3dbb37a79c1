// OsError: an operating-system error code with its message, the cause that
// the program's error chains show after their own text.
#pragma once

#include <string>

namespace qel {

struct OsError {
    int code = 0;  // errno on POSIX

    // The system's message and the code, e.g. "No such file or directory (os error 2)".
    std::string message() const;
    bool broken_pipe() const;

    // The error of the last failed call (errno).
    static OsError last();
};

}  // namespace qel
