// The cost of an idle watcher: 500 files, scans every 0.5 s, for 10 s. A
// measurement, not a timed check: run it by hand with
//   test_watch --gtest_also_run_disabled_tests --gtest_filter='*IdleWatcher*'
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <cstdio>
#include <string>

#include "support/ibt_writer.h"
#include "watch/watch_test_support.h"
#include "watch/watcher_handle.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using namespace watch_test;

double process_cpu_seconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto secs = [](const FILETIME& t) {
        return static_cast<double>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e7;
    };
    return secs(kernel) + secs(user);
#else
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
#endif
}

// Age of the files: fresh files are queried at every scan for their first
// 600 s, old reported ones cost only the listing.
void measure(std::chrono::seconds age, const char* label) {
    TempDir dir;
    for (int i = 0; i < 500; ++i) {
        const auto path = dir / ("recording_" + std::to_string(i) + ".ibt");
        write_file(path, 1000);
        if (age > 0s) set_age(path, age);
    }
    auto handle = start_watcher(dir.path(), WatchConfig{"ibt", 1s, 500ms});
    ASSERT_TRUE(handle);
    // Let every file be reported first.
    int reported = 0;
    while (reported < 500 && next_event((*handle)->events(), 5s)) ++reported;
    ASSERT_EQ(reported, 500);

    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    EXPECT_FALSE(next_event((*handle)->events(), 10s));
    const double cpu = process_cpu_seconds() - cpu_start;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("%s: %.4f s CPU in %.2f s = %.3f %% of one core\n", label, cpu, wall,
                100.0 * cpu / wall);
    EXPECT_LT(cpu / wall, 0.01);
}

TEST(IdleCost, DISABLED_IdleWatcherOnFiveHundredFiles) {
    measure(0s, "500 files younger than 600 s (queried at every scan)");
    measure(3600s, "500 old reported files (listing only)");
}

}  // namespace
}  // namespace qel
