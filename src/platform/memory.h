// Memory advice for large buffers.
#pragma once

#include <cstddef>

namespace qel {

// Asks for transparent huge pages under a large buffer. The kernel then maps
// (and clears) it in 2 MiB steps instead of one fault per 4 KiB page, which
// makes filling buffers of hundreds of MB several times faster where page
// faults are costly. Only advice: a refusal changes nothing. Call it before
// the buffer is first written.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace qel
