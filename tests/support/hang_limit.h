// How long a test waits for something that a right program surely does:
// the time a hang takes to show, not a measure of speed. A busy machine (a
// loaded CI runner, Wine beside other builds) stretches any step by
// seconds, so a test waits for the event itself (an output line, a file, a
// lock) and gives up only at this limit. Speed is measured by the
// benchmarks, not by the tests.
#pragma once

#include <chrono>

namespace qel::test {

inline constexpr std::chrono::seconds k_hang_limit{60};

}  // namespace qel::test
