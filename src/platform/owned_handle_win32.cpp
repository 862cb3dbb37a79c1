/*
 * Windows half of OwnedHandle: both null and INVALID_HANDLE_VALUE count as none, so reset calls
 * CloseHandle only on a real handle and then holds null.
 */
#include "platform/owned_handle.h"

#include "platform/os_win32.h"

namespace qel {

bool OwnedHandle::valid() const { return native_ != nullptr && native_ != INVALID_HANDLE_VALUE; }

void OwnedHandle::reset() {
    if (valid()) ::CloseHandle(native_);
    native_ = k_none;
}

}  // namespace qel
