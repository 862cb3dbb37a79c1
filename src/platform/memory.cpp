/*
 * Advises the kernel to back, with huge pages, the whole 2 MiB blocks that lie inside a buffer;
 * any refusal is ignored.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace qel {

void advise_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t k_huge = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end rounds down. Example: begin 0x1F0000 and size 0x500000 give
    // first 0x200000 and last 0x600000.
    const std::uintptr_t first = (begin + k_huge - 1) & ~(k_huge - 1);
    const std::uintptr_t last = (begin + size) & ~(k_huge - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace qel
