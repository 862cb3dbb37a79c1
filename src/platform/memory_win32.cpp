#include "platform/memory.h"

namespace qel {

// Windows has no advice that maps a range's pages in for writing; the pages
// fault in as they are first written.
void prefault_for_write(void*, std::size_t) {}

}  // namespace qel
