// Where the original's bytes went: each byte maps through the first copy,
// in the original's order, that takes it, however the copies lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/program/model/alignment.h"

using RorEdar::program::CAlignment;
using RorEdar::program::MinAlignedCopy;

namespace {

struct Copy {
    std::uint64_t at, from, length;
};

void ExpectMapsAsTheFirstCopyThatTakesEachByte(const std::vector<Copy>& copies, std::uint64_t span) {
    CAlignment alignment;
    for (const Copy& c : copies) alignment.Add(c.at, c.from, c.length);
    alignment.Finish();
    std::vector<Copy> ordered;
    for (const Copy& c : copies)
        if (c.length >= MinAlignedCopy) ordered.push_back(c);
    std::sort(ordered.begin(), ordered.end(),
              [](const Copy& a, const Copy& b) { return a.from != b.from ? a.from < b.from : a.at < b.at; });
    std::size_t lastCopy = 0;
    for (std::uint64_t offset = 0; offset < span; ++offset) {
        const auto taker = std::find_if(ordered.begin(), ordered.end(),
                                        [&](const Copy& c) { return c.from <= offset && offset - c.from < c.length; });
        std::uint64_t mapped = 0, end = 0;
        std::size_t copy = 0;
        const bool found = alignment.Map(offset, mapped, copy, end);
        ASSERT_EQ(found, taker != ordered.end()) << offset;
        if (!found) continue;
        ASSERT_EQ(mapped, taker->at + (offset - taker->from)) << offset;
        ASSERT_EQ(end, taker->from + taker->length) << offset;
        ASSERT_GE(copy, lastCopy) << offset;
        lastCopy = copy;
    }
}

TEST(AlignmentTest, MapsThroughTheFirstCopyThatTakesEachByte) {
    std::mt19937_64 random(7);
    const auto between = [&](std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
    };
    // Many copies, overlapping and with gaps, over blocks of the original;
    // then a few far apart.
    std::vector<Copy> dense, sparse;
    for (int i = 0; i < 3000; ++i) dense.push_back({between(0, 1 << 20), between(0, 300000), between(1, 600)});
    for (int i = 0; i < 6; ++i) sparse.push_back({between(0, 1 << 20), between(0, 4000000), between(16, 40)});
    sparse.push_back({5, 100, 40});
    sparse.push_back({9, 110, 50});
    ExpectMapsAsTheFirstCopyThatTakesEachByte(dense, 310000);
    ExpectMapsAsTheFirstCopyThatTakesEachByte(sparse, 4100000);
    ExpectMapsAsTheFirstCopyThatTakesEachByte({}, 100);
}

}  // namespace
