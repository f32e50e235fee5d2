// Sorting on threads: whatever the comparisons' threads, a range comes out as
// std::sort leaves it, and a range of many runs is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/threads/parallel_sort.h"

namespace {
using Values = std::vector<int>;

// A shuffled 0..n-1 cut into pieces, each put in order or in reverse.
Values InPieces(std::mt19937& rng, int n, int pieces) {
    Values v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), rng);
    std::vector<int> cuts{0, n};
    for (int k = 1; k < pieces; ++k) cuts.push_back(static_cast<int>(rng() % static_cast<unsigned>(n + 1)));
    std::sort(cuts.begin(), cuts.end());
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        std::sort(v.begin() + cuts[k], v.begin() + cuts[k + 1]);
        if (rng() % 2) std::reverse(v.begin() + cuts[k], v.begin() + cuts[k + 1]);
    }
    return v;
}

// Compares on the task queue's threads, in chunks of 100.
const auto OnThreads = [](size_t count, const auto& compare) {
    ForEachChunkOnThreads(count, 100, 4, [&](size_t, size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) compare(k);
    });
};

TEST(ParallelSortTest, RunsAreTurnedAndMergedOrLeftAlone) {
    struct Case {
        int size;
        int pieces;
        bool sorts;  // each piece gives two runs at most, and the limit is one per 64 entries
    };
    const Case cases[] = {
        {1, 1, true},        {2, 1, true},        {63, 1, true},         {1000, 1, true},  {1000, 8, true},
        {1024, 8, true},     {1025, 8, true},     {5000, 1, true},       {5000, 20, true}, {40000, 100, true},
        {1000, 1000, false}, {1025, 1025, false}, {40000, 40000, false},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        for (int round = 0; round < 5; ++round) {
            const std::string what = std::to_string(c.size) + " in " + std::to_string(c.pieces);
            Values v = InPieces(rng, c.size, c.pieces);
            const Values before = v;
            Values expected = v;
            std::sort(expected.begin(), expected.end());
            const bool sorted = SortRuns(v.begin(), v.end(), std::less<int>(), OnThreads);
            EXPECT_EQ(sorted, c.sorts) << what;
            EXPECT_EQ(v, sorted ? expected : before) << what;
        }
    }
}

TEST(ParallelSortTest, SplitsSortLikeOneSort) {
    std::mt19937 rng(3);
    for (int n : {0, 50, 3000, 100000}) {
        Values v = InPieces(rng, n, n / 10 + 1);
        Values expected = v;
        std::sort(expected.begin(), expected.end());
        SortOnThreads(v.begin(), v.end(), 256, std::less<int>());
        EXPECT_EQ(v, expected) << n;
    }
}
}  // namespace
