/*
 * Tests conversion of file times to nanoseconds since 1970, and the times reported for files dated
 * outside the signed 64-bit nanosecond range. The signed conversions clamp to the int64 ends. The
 * unsigned ones give 0 before 1970 and clamp to the uint64 maximum after. Tables trace both from
 * seconds plus nanoseconds and from 100 ns units since 1601. The dated-file tests set a real
 * file's modification time, then compare the clamped signed version time with the unsigned
 * metadata and listing times.
 */
#include "platform/file_time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>

#include "platform/file_meta.h"
#include "platform/folder.h"
#include "support/ibt_writer.h"

#ifdef _WIN32
#include "platform/os_win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t k_umax = std::numeric_limits<std::uint64_t>::max();

TEST(UnixNsFromTime, ClampsToEachRangeInsteadOfOverflowing) {
    const struct {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::int64_t signed_ns;
        std::uint64_t unsigned_ns;  // 0 before 1970
    } cases[] = {
        {0, 0, 0, 0},
        {1, 5, 1'000'000'005, 1'000'000'005},
        {-1, 999'999'999, -1, 0},
        {-1, 0, -1'000'000'000, 0},
        {0, -1, -1, 0},
        {0, 2'500'000'000, 2'500'000'000, 2'500'000'000},
        // The int64 range ends in 2262 and begins in 1677.
        {9'223'372'036, 854'775'807, k_max, 9'223'372'036'854'775'807},
        {9'223'372'036, 854'775'808, k_max, 9'223'372'036'854'775'808u},
        {9'223'372'037, 0, k_max, 9'223'372'037'000'000'000u},
        {-9'223'372'037, 145'224'192, k_min, 0},
        {-9'223'372'037, 145'224'193, k_min + 1, 0},
        {-9'223'372'037, 145'224'191, k_min, 0},
        {-9'223'372'038, 0, k_min, 0},
        // 2446 (ext4's last time) and 1650.
        {15'032'385'535, 999'999'999, k_max, 15'032'385'535'999'999'999u},
        {-10'098'172'800, 0, k_min, 0},
        // The u64 range ends in 2554.
        {18'446'744'073, 709'551'615, k_max, k_umax},
        {18'446'744'073, 709'551'614, k_max, k_umax - 1},
        {18'446'744'074, 0, k_max, k_umax},
        // The ends of the seconds, and nanoseconds that carry beyond them.
        {k_max, 999'999'999, k_max, k_umax},
        {k_min, 0, k_min, 0},
        {k_max, k_max, k_max, k_umax},
        {k_min, k_min, k_min, 0},
    };
    // Nanoseconds need not lie within one second, so the two parts are summed: -1 s plus
    // 999,999,999 ns gives -1 ns, as does 0 s plus -1 ns.
    for (const auto& c : cases) {
        EXPECT_EQ(signed_unix_ns_from_time(c.seconds, c.nanoseconds), c.signed_ns)
            << c.seconds << " s " << c.nanoseconds << " ns";
        EXPECT_EQ(unix_ns_from_time(c.seconds, c.nanoseconds), c.unsigned_ns)
            << c.seconds << " s " << c.nanoseconds << " ns";
    }
}

TEST(UnixNsFromFileTime, CountsFrom1970BothWaysAndClampsToEachRange) {
    // This equals 11,644,473,600 seconds from 1601 to 1970 times 10,000,000 units per second.
    constexpr std::uint64_t k_1970 = 116'444'736'000'000'000;      // 100 ns units since 1601
    // k_max divided by 100, rounded down, is 92,233,720,368,547,758.07 → 92,233,720,368,547,758;
    // one unit more exceeds the signed range.
    constexpr std::uint64_t k_last_unit = 92'233'720'368'547'758;  // 100 ns units in k_max ns
    const struct {
        std::uint64_t units;
        std::int64_t signed_ns;
        std::uint64_t unsigned_ns;
    } cases[] = {
        {0, k_min, 0},  // 1601
        {k_1970 - 1, -100, 0},
        {k_1970, 0, 0},
        {k_1970 + 1, 100, 100},
        {k_1970 + 10'000'000, 1'000'000'000, 1'000'000'000},
        {k_1970 + 15'000'000'123, 1'500'000'012'300, 1'500'000'012'300},
        {k_1970 + k_last_unit, 9'223'372'036'854'775'800, 9'223'372'036'854'775'800u},
        {k_1970 + k_last_unit + 1, k_max, 9'223'372'036'854'775'900u},
        {k_1970 - k_last_unit, -9'223'372'036'854'775'800, 0},
        {k_1970 - k_last_unit - 1, k_min, 0},
        {k_umax, k_max, k_umax},
    };
    // Each unit is 100 ns, so k_1970 + 1 gives 100 ns and k_1970 - 1 gives -100 ns, which the
    // unsigned form turns into 0.
    for (const auto& c : cases) {
        EXPECT_EQ(signed_unix_ns_from_file_time(c.units), c.signed_ns) << c.units;
        EXPECT_EQ(unix_ns_from_file_time(c.units), c.unsigned_ns) << c.units;
    }
}

// Sets the modification time of `path` to `seconds` since 1970 and gives
// the seconds the file system kept (it may clamp them), or none when the
// system refuses the time.
std::optional<std::int64_t> set_modified_seconds(const fs::path& path, std::int64_t seconds) {
#ifdef _WIN32
    // 11,644,473,600 seconds lie between 1601 and 1970, and one second is 10,000,000 units of 100
    // ns.
    const auto units = static_cast<std::uint64_t>((seconds + 11'644'473'600) * 10'000'000);
    // FILETIME holds the 64-bit count as low and high 32-bit halves.
    const FILETIME at{static_cast<DWORD>(units & 0xFFFFFFFF), static_cast<DWORD>(units >> 32)};
    const win32::Handle file(::CreateFileW(path.c_str(),
                                           FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                           win32::k_share_all, nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME kept{};
    // Both the access and write times are set. The write time is then read back to learn what the
    // file system kept.
    if (!file.valid() || !::SetFileTime(file.get(), nullptr, &at, &at) ||
        !::GetFileTime(file.get(), nullptr, nullptr, &kept))
        return std::nullopt;
    // Back to seconds since 1970: integer division drops the sub-second units before the offset is
    // subtracted.
    return static_cast<std::int64_t>(win32::file_time_units(kept) / 10'000'000) - 11'644'473'600;
#else
    // Access and modification times are both set to whole seconds. Flags 0 means a link at the end
    // of the path is followed.
    const timespec at{static_cast<time_t>(seconds), 0};
    const timespec times[2] = {at, at};
    struct stat st {};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // The kept seconds come from the modification time that stat reads back, which the file system
    // may have clamped.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
#endif
}

// A file dated `seconds` since 1970 has the file version time `version_ns`
// and the metadata and listing time `metadata_ns`; false when the file
// system cannot keep that date.
bool file_dated_gives(std::int64_t seconds, std::int64_t version_ns, std::uint64_t metadata_ns) {
    TempDir dir;
    const fs::path file = dir / "dated.ibt";
    { std::ofstream(file) << "x"; }
    // If the file system moved or refused the date, nothing can be checked, and false lets the
    // caller skip.
    if (set_modified_seconds(file, seconds) != seconds) return false;
    const auto version = file_version(file);
    const auto metadata = file_metadata(file);
    const auto listing = list_folder(dir.path());
    // Wrapping the value in optional lets a failed query compare unequal instead of being
    // dereferenced.
    EXPECT_EQ(version ? std::optional(version->modified_ns) : std::nullopt, version_ns);
    EXPECT_EQ(metadata ? metadata->mtime_unix_ns : std::nullopt, metadata_ns);
    // The listing must hold just the one file for its time to be compared.
    EXPECT_EQ(
        listing && listing->size() == 1 ? listing->front().metadata.mtime_unix_ns : std::nullopt,
        metadata_ns);
    return true;
}

TEST(FileTimes, FileDatedAfter2262HasTheLatestVersionTime) {
    // 13,569,465,600 s falls in 2400, past the int64 nanosecond end. The version time is therefore
    // k_max, while the unsigned time is the exact 13,569,465,600,000,000,000 ns, below the uint64
    // maximum.
    constexpr std::int64_t k_2400 = 13'569'465'600;
    if (!file_dated_gives(k_2400, k_max, static_cast<std::uint64_t>(k_2400) * 1'000'000'000))
        GTEST_SKIP() << "the file system here cannot keep a file dated 2400";
}

TEST(FileTimes, FileDatedBefore1677HasTheEarliestVersionTime) {
    // Before 1677 the version time clamps to k_min, and before 1970 the unsigned metadata time is
    // 0.
    constexpr std::int64_t k_1650 = -10'098'172'800;
    if (!file_dated_gives(k_1650, k_min, 0))
        GTEST_SKIP() << "the file system here cannot keep a file dated 1650 (ext4 begins in 1901)";
}

}  // namespace
}  // namespace qel
