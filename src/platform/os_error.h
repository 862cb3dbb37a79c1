// OsError: an operating-system error code with its message, the cause that
// the program's error chains show after their own text.
//
// Two errors have no errno of their own: a path that names a FIFO, socket or
// device where a regular file is wanted (code EINVAL, told in both
// languages, since "Invalid argument" would tell the user nothing), and an
// allocation that failed while a file was read (ENOMEM, the system's text).
#pragma once

#include <string>

#include "model/bilingual.h"

namespace qel {

struct OsError {
    OsError() = default;
    explicit OsError(int c) : code(c) {}

    int code = 0;  // errno on POSIX
    // Set for an error of kind "other" that the program made itself (a
    // document that could not be produced): then the whole message.
    std::string text;
    // Set for a FIFO, socket or device where a regular file is wanted.
    bool not_regular_file = false;

    // The system's message and the code, e.g. "No such file or directory (os error 2)",
    // or `text` when it is set; a file that is not regular is told in the
    // language of `shared_language`.
    std::string message() const;
    // The same in a given language (only the not-a-regular-file text differs).
    std::string message_in(Language lang) const;
    bool broken_pipe() const;
    bool not_found() const;
    bool out_of_memory() const;

    // The error of the last failed call (errno).
    static OsError last();
    // An error of kind "other" whose message is exactly `text`.
    static OsError other(std::string text);
    // A FIFO, socket or device where a regular file is wanted.
    static OsError not_a_regular_file();
    // Memory for a file's content could not be had.
    static OsError no_memory();
};

}  // namespace qel
