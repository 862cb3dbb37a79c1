/*
 * Builds the English and Polish texts and a debug form for WatchError, which has only the
 * NotADirectory variant, so every method reads it through as<NotADirectory>().
 */
#include "watch/watch_error.h"

#include "model/text.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace qel {

Bilingual WatchError::texts() const {
    const std::string folder = path_to_utf8(as<NotADirectory>().path);
    return {"folder " + folder + " does not exist or is not a folder",
            "folder " + folder + " nie istnieje albo nie jest folderem"};
}

std::string WatchError::display() const { return texts().shared(); }

std::string WatchError::debug() const {
    return "NotADirectory(" + debug_quoted(path_exact_text(as<NotADirectory>().path)) + ")";
}

std::ostream& operator<<(std::ostream& os, const WatchError& e) {
    const std::string text = e.display();
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
    // write ignores the field width; resetting it to 0 leaves the stream as a formatted insertion
    // would.
    os.width(0);
    return os;
}

void PrintTo(const WatchError& e, std::ostream* os) { *os << e.debug(); }

}  // namespace qel
