// Caps the test process's address space for the lifetime of the object, so
// that a large allocation fails the way it does on a machine short of
// memory. Linux only; elsewhere `active()` is false and tests skip.
//
// Free memory that the allocator keeps mapped would count as room beyond
// the cap, so first every allocation of 1 MB and more is sent to its own
// mapping (returned on free) and the heap top is trimmed.
//
// Under AddressSanitizer the cap is never set: its shadow memory reserves
// terabytes of address space up front, so no RLIMIT_AS can leave room for
// the process and still make one large allocation fail.
#pragma once

#include <cstdint>

#if defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

namespace qel::memory_cap {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool k_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool k_address_sanitizer = true;
#else
inline constexpr bool k_address_sanitizer = false;
#endif
#else
inline constexpr bool k_address_sanitizer = false;
#endif

class AddressSpaceCap {
public:
    // Allows `extra_bytes` beyond what the process maps now.
    explicit AddressSpaceCap(std::uint64_t extra_bytes) {
#if defined(__linux__)
        if (k_address_sanitizer) return;
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        malloc_trim(0);
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        if (!(statm >> pages) || getrlimit(RLIMIT_AS, &old_) != 0) return;
        rlimit cap = old_;
        const std::uint64_t want =
            pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + extra_bytes;
        if (old_.rlim_cur != RLIM_INFINITY && old_.rlim_cur < want) return;
        cap.rlim_cur = want;
        active_ = setrlimit(RLIMIT_AS, &cap) == 0;
#else
        (void)extra_bytes;
#endif
    }
    ~AddressSpaceCap() {
#if defined(__linux__)
        if (active_) setrlimit(RLIMIT_AS, &old_);
#endif
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool active() const { return active_; }
    // Why the cap is not active, for the test's skip message.
    const char* skip_reason() const {
        return k_address_sanitizer
                   ? "AddressSanitizer reserves more address space than RLIMIT_AS can allow"
                   : "cannot cap the address space here";
    }

private:
    bool active_ = false;
#if defined(__linux__)
    rlimit old_{};
#endif
};

}  // namespace qel::memory_cap
