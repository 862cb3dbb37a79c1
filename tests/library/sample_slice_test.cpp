/*
 * Checks slice_samples, which copies samples first..last, both ends included, out of every column
 * of a SampleTable into a new table. Each test builds a numbered table in which every element
 * encodes its sample index, then cuts it. expect_run then confirms that each column holds exactly
 * the expected contiguous run and that missing_channels came along. Cases cover ranges clamped at
 * the table end, empty results, an empty input, columns of unequal length, and cuts that stay
 * independent of the input and of each other.
 */
#include "library/sample_slice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

// Largest u64, used as first or last so that a range end far past any table must clamp rather than
// wrap.
constexpr std::uint64_t k_u64_max = std::numeric_limits<std::uint64_t>::max();

// Sample k holds k (or k % 2, k % 6) in every column, so a copied element
// tells where it came from.
SampleTable numbered_table(std::uint64_t n) {
    SampleTable t = new_sample_table(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::int32_t>(k);
        const auto d = static_cast<double>(k);
        // The element type picks the value: with k = 7 a double column gets 7.0, a bool column
        // true, a uint8 column 1 and any other column 7.
        for_each_column(t, [&](const char*, auto& column) {
            using Elem = typename std::decay_t<decltype(column)>::value_type;
            if constexpr (std::is_same_v<Elem, double>)
                column[k] = d;
            else if constexpr (std::is_same_v<Elem, bool>)
                column[k] = k % 2 == 1;
            else if constexpr (std::is_same_v<Elem, std::uint8_t>)
                column[k] = static_cast<std::uint8_t>(k % 6);
            else
                column[k] = i;
        });
    }
    t.missing_channels = {"Lat", "Lon"};
    return t;
}

// Every column of `cut` holds samples from..from+len-1 of a numbered table.
void expect_run(const SampleTable& cut, std::uint64_t from, std::uint64_t len) {
    EXPECT_EQ(cut.missing_channels, (std::vector<std::string>{"Lat", "Lon"}));
    for_each_column(cut, [&](const char* name, const auto& column) {
        // ASSERT here leaves only the lambda, so a column of the wrong size skips its own element
        // checks while the other columns are still checked.
        ASSERT_EQ(column.size(), len) << name;
        for (std::uint64_t j = 0; j < len; ++j) {
            const std::uint64_t k = from + j;
            using Elem = typename std::decay_t<decltype(column)>::value_type;
            if constexpr (std::is_same_v<Elem, double>)
                EXPECT_EQ(column[j], static_cast<double>(k)) << name;
            else if constexpr (std::is_same_v<Elem, bool>)
                EXPECT_EQ(column[j], k % 2 == 1) << name;
            else if constexpr (std::is_same_v<Elem, std::uint8_t>)
                EXPECT_EQ(column[j], k % 6) << name;
            else
                EXPECT_EQ(column[j], static_cast<std::int32_t>(k)) << name;
        }
    });
}

TEST(SampleSlice, BoundsClampAndEmpty) {
    const SampleTable table = numbered_table(10);
    struct Case {
        std::uint64_t first, last;
        std::uint64_t from, len;  // expected run
    };
    // With n = 10, last clamps to n - 1, so {3, 10} gives 3..9, seven samples; first >= n or last
    // < first gives nothing, and the expected from is then unused.
    const Case cases[] = {
        {2, 5, 2, 4},          // inside
        {0, 9, 0, 10},         // whole table
        {4, 4, 4, 1},          // first = last < n
        {3, 10, 3, 7},         // last = n
        {3, k_u64_max, 3, 7},  // last at the top of u64
        {9, 9, 9, 1},          // first = n - 1
        {9, k_u64_max, 9, 1},
        {10, 12, 0, 0},  // first = n
        {k_u64_max, k_u64_max, 0, 0},
        {5, 4, 0, 0},  // last < first
        {1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        expect_run(slice_samples(table, c.first, c.last), c.from, c.len);
    }
}

TEST(SampleSlice, EmptyInput) {
    SampleTable empty = new_sample_table(0);
    empty.missing_channels = {"Lat", "Lon"};
    expect_run(slice_samples(empty, 0, 0), 0, 0);
    expect_run(slice_samples(empty, 0, k_u64_max), 0, 0);
}

TEST(SampleSlice, UnevenColumnsCutToTheShortest) {
    SampleTable table = numbered_table(10);
    table.lap_last_lap_time_s.pop_back();  // n = 9
    table.gear.push_back(99);              // longer than the rest
    expect_run(slice_samples(table, 0, k_u64_max), 0, 9);
    // The shortest column sets n = 9: 7..20 clamps to 7..8, two samples, and 9..9 is empty even
    // though gear still has an element at index 9.
    expect_run(slice_samples(table, 7, 20), 7, 2);
    expect_run(slice_samples(table, 9, 9), 0, 0);
}

TEST(SampleSlice, InputUnchangedAndCutsIndependent) {
    const SampleTable table = numbered_table(8);
    SampleTable a = slice_samples(table, 1, 3);
    const SampleTable b = slice_samples(table, 2, 6);
    // Writes to one cut must show up neither in another cut nor in later cuts of the same input.
    a.speed_ms[0] = -1.0;
    a.missing_channels.clear();
    expect_run(b, 2, 5);
    expect_run(slice_samples(table, 0, 7), 0, 8);
}

}  // namespace
}  // namespace qel
