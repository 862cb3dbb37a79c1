#include "platform/monotonic_clock.h"

#include <algorithm>

#include "platform/file_time.h"
#include "platform/os_win32.h"

namespace qel {

std::int64_t monotonic_now_ns() {
    // QueryPerformanceCounter never fails on the systems that run us.
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER count{};
    ::QueryPerformanceCounter(&count);
    const std::int64_t ticks = count.QuadPart;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

std::int64_t wall_clock_now_ns() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return signed_unix_ns_from_file_time(win32::file_time_units(now));
}

void sleep_for(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0) return;
    // Sleep counts whole milliseconds: round up, never sleep less.
    const auto ms = (duration.count() + 999'999) / 1'000'000;
    ::Sleep(static_cast<DWORD>(std::min<std::int64_t>(ms, INFINITE - 1)));
}

}  // namespace qel
