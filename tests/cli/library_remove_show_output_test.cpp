// Pieces of the show and remove reports that the end-to-end tests cannot
// reach cheaply: counted lap words in Polish and the sample ranges at the
// ends of the u64 range.
#include <gtest/gtest.h>

#include <limits>

#include "cli/library_remove_command.h"
#include "cli/library_show_command.h"

namespace qel {
namespace {

// Largest u64, used to show that counts and slice ends clamp there instead of wrapping to zero.
constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();

// Polish uses the singular only for 1. It uses the few form for counts ending in 2 to 4, except 12
// to 14, as with 2 and 22, and the many form for the rest, including 0.
TEST(RemoveLines, PolishLapWordFollowsThePluralRule) {
    struct Case {
        std::uint64_t laps;
        const char* line;
    } cases[] = {
        {0, "/t/a.ibt: usunięto \u2014 0 okrążeń\n"},
        {1, "/t/a.ibt: usunięto \u2014 1 okrążenie\n"},
        {2, "/t/a.ibt: usunięto \u2014 2 okrążenia\n"},
        {5, "/t/a.ibt: usunięto \u2014 5 okrążeń\n"},
        {12, "/t/a.ibt: usunięto \u2014 12 okrążeń\n"},
        {22, "/t/a.ibt: usunięto \u2014 22 okrążenia\n"},
    };
    for (const Case& c : cases) {
        RemovedPath removed;
        removed.file = "/t/a.ibt";
        removed.removed = c.laps;
        EXPECT_EQ(remove_lines_in(Language::Pl, removed), c.line);
    }
    // A default RemovedPath counts zero laps, which English prints with the plural "laps".
    RemovedPath none;
    none.file = "/t/a.ibt";
    EXPECT_EQ(remove_lines_in(Language::En, none), "/t/a.ibt: removed \u2014 0 laps\n");
}

// inclusive_count is last - first + 1, but 1 when last is before first and capped at k_max, so
// 0..k_max gives k_max, not k_max + 1 wrapping to 0. slice_last_sample is start + count - 1: it is
// start itself when count is 0 and clamps at k_max, as in k_max - 1 + 3.
TEST(ShowRanges, CountsAndSliceEndsSaturateInsteadOfWrapping) {
    struct Case {
        std::uint64_t first, last, count;
    } counts[] = {{101, 114, 14}, {5, 5, 1}, {9, 3, 1}, {0, k_max, k_max}, {1, k_max, k_max}};
    for (const Case& c : counts)
        EXPECT_EQ(inclusive_count(c.first, c.last), c.count) << c.first << ".." << c.last;

    struct Slice {
        std::uint64_t start, count, last;
    } slices[] = {
        {100, 16, 115}, {7, 0, 7}, {k_max, 1, k_max}, {k_max - 1, 3, k_max}, {0, k_max, k_max - 1}};
    for (const Slice& s : slices)
        EXPECT_EQ(slice_last_sample(s.start, s.count), s.last) << s.start << "+" << s.count;
}

}  // namespace
}  // namespace qel
