/*
 * Joins an error's chain of messages into its one-line text.
 */
#include "model/error.h"

namespace qel {

std::string Error::chain_text() const {
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
        if (i) out += ": ";
        out += chain_[i];
    }
    return out;
}

}  // namespace qel
