// OwnedHandle: one open system object, closed when its owner goes.
//
// The one RAII type for the system's handles, so that the platform's types
// that hold a file, a lock, an event or a notification source can default
// their moves and destructors. Its native value is a file descriptor on
// POSIX (none is -1) and a HANDLE on Windows, where both null and
// INVALID_HANDLE_VALUE mean none, since the system's calls return one or the
// other on failure. Closing is close(2) (never repeated: Linux releases the
// descriptor even when close reports EINTR) or CloseHandle; its failure is
// ignored, there is nobody left to tell.
#pragma once

#include <utility>

namespace qel {

class OwnedHandle {
public:
#ifdef _WIN32
    using Native = void*;
    static constexpr Native k_none = nullptr;
#else
    using Native = int;
    static constexpr Native k_none = -1;
#endif

    OwnedHandle() = default;
    explicit OwnedHandle(Native native) : native_(native) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : native_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            native_ = other.release();
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool valid() const;
    Native get() const { return native_; }
    // Gives up ownership: the caller closes what it gets.
    Native release() { return std::exchange(native_, k_none); }
    // Closes what is held, if anything; holds nothing afterwards.
    void reset();

private:
    Native native_ = k_none;
};

}  // namespace qel
