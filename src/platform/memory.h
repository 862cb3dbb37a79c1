// Memory advice for large buffers.
#pragma once

#include <cstddef>

namespace qel {

// Has the pages under a buffer that is about to be written mapped in one
// call, instead of one page fault per 4 KiB page on first write; where page
// faults are costly (virtual machines) this makes filling a table of tens of
// MB several times cheaper. Only advice: a refusal (an older kernel) changes
// nothing, the pages then fault in as usual.
void prefault_for_write(void* data, std::size_t size);

}  // namespace qel
