#include "platform/os_error.h"

namespace qel {

OsError OsError::other(std::string text) {
    OsError e;
    e.text = std::move(text);
    return e;
}

}  // namespace qel
