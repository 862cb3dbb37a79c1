/*
 * Builds, measures and cuts a SampleTable through for_each_column, so every function visits the
 * twenty columns in the same order. new_sample_table(n) gives every column length n, so
 * sample_table_len of a fresh table is n.
 */
#include "model/sample_table.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace qel {

double canonical_nan() { return std::bit_cast<double>(std::uint64_t{0x7FF8000000000000}); }

SampleTable new_sample_table(std::uint64_t n, ColumnStoragePrep prepare) {
    SampleTable t;
    const double nan = canonical_nan();
    for_each_column(t, [&](const char*, auto& column) {
        using Elem = typename std::decay_t<decltype(column)>::value_type;
        if constexpr (!std::is_same_v<Elem, bool>) {
            // Skipped when n is 0 and for the bool columns, because std::vector<bool> has no
            // data() pointer to hand over.
            if (prepare != nullptr && n > 0) {
                column.reserve(n);  // assign below fills this storage in place
                prepare(column.data(), n * sizeof(Elem));
            }
        }
        if constexpr (std::is_same_v<Elem, double>) {
            column.assign(n, nan);
        } else if constexpr (std::is_same_v<Elem, bool>) {
            column.assign(n, false);
        } else {
            column.assign(n, Elem{0});
        }
    });
    // Replaces the 0 the loop gave this column with 5, the absent value.
    t.track_surface.assign(n, 5);
    return t;
}

std::uint64_t sample_table_len(const SampleTable& table) {
    std::uint64_t n = std::numeric_limits<std::uint64_t>::max();
    for_each_column(table, [&](const char*, const auto& column) {
        n = std::min<std::uint64_t>(n, column.size());
    });
    return n;
}

void truncate_sample_table(SampleTable& table, std::uint64_t n) {
    for_each_column(table, [&](const char*, auto& column) {
        if (column.size() > n) column.resize(n);
    });
}

}  // namespace qel
