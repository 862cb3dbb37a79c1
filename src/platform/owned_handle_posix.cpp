/*
 * POSIX half of OwnedHandle: any negative descriptor counts as none, and reset closes a valid one
 * once and always leaves k_none behind.
 */
#include "platform/owned_handle.h"

#include <unistd.h>

namespace qel {

bool OwnedHandle::valid() const { return native_ >= 0; }

void OwnedHandle::reset() {
    if (valid()) ::close(native_);
    native_ = k_none;
}

}  // namespace qel
