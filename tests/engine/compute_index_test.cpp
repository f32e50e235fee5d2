// The range minima of the segment index (compute/index/), against scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "engine/compute/index/range_minimum.h"
#include "tests/engine/compute_support.h"

namespace {
using namespace RorEdar;

// The sizes sit on either side of multiples of 32 and also reach 1000. The last index is part of
// the range, so first == last asks for a single value.
TEST(RangeMinimum, AgreesWithAScanOnEveryRange) {
    for (size_t size : {1u, 31u, 32u, 33u, 64u, 65u, 200u, 1000u}) {
        std::vector<std::uint32_t> values(size);
        for (size_t i = 0; i < size; ++i) values[i] = static_cast<std::uint32_t>((i * 7919 + 13) % 97);
        RangeMinimum minimum;
        minimum.Build(values);
        for (std::int64_t first = 0; first < static_cast<std::int64_t>(size); ++first) {
            for (std::int64_t last = first; last < static_cast<std::int64_t>(size); ++last) {
                // Values repeat every 97 entries, so longer ranges hold ties. min_element returns
                // the first smallest value, so ArgMin must return the leftmost one too.
                const auto best = std::min_element(values.begin() + first, values.begin() + last + 1) - values.begin();
                ASSERT_EQ(minimum.ArgMin(first, last), best) << size << " " << first << " " << last;
            }
        }
    }
}

// The nearest value below a bound either way, near and far (across the
// groups of every level), against a scan.
TEST(RangeMinimum, FindsTheNearestValueBelowABound) {
    for (size_t size : {0u, 1u, 31u, 32u, 33u, 65u, 1000u, 5000u}) {
        std::vector<std::uint32_t> values(size);
        // The value 3 is rare: it sits at index 864 and then every 1009 entries, so size 1000
        // holds one and the small sizes none. The rest cycle through 50 to 56.
        for (size_t i = 0; i < size; ++i)
            values[i] = (i * 7919 + 13) % 1009 == 0 ? 3 : 50 + static_cast<std::uint32_t>(i % 7);
        RangeMinimum minimum;
        minimum.Build(values);
        const auto count = static_cast<std::int64_t>(size);
        // Bound 0 is below nothing, 4 finds only the rare 3s, 51 also finds each 50, and 60 finds
        // every value.
        for (std::uint32_t bound : {0u, 4u, 51u, 60u}) {
            // Runs up to count itself, so an empty array is still asked once. FirstBelow includes
            // at and gives count on a miss; LastBelow starts at at - 1 and gives -1.
            for (std::int64_t at = 0; at <= count; ++at) {
                std::int64_t first = at;
                while (first < count && values[static_cast<size_t>(first)] >= bound) ++first;
                std::int64_t last = at - 1;
                while (last >= 0 && values[static_cast<size_t>(last)] >= bound) --last;
                ASSERT_EQ(minimum.FirstBelow(at, bound), first) << size << " " << bound << " " << at;
                ASSERT_EQ(minimum.LastBelow(at, bound), last) << size << " " << bound << " " << at;
            }
        }
    }
}

}  // namespace
