// The sampled index of compact patches: what it finds, when it is taken for
// repetitive, and that it stops when asked.
#include "engine/compute/sampled/sampled_index.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/generated_inputs.h"

using GeneratedInputs::Random;
using RorEdar::CSampledIndex;

namespace {

const BYTE* At(const Bytes& bytes, size_t offset = 0) { return reinterpret_cast<const BYTE*>(bytes.data()) + offset; }

auto Always = [](LONG) { return true; };

// A stretch copied from any offset shows within its first SampleStep bytes,
// from the sampled offset there and as long as it runs.
TEST(SampledIndexTest, FindsACopyFromAnyOffset) {
    Random rng(1);
    const Bytes original = GeneratedInputs::RandomBytes(rng, 1 << 20);
    const CSampledIndex index(At(original), static_cast<LONG>(original.size()), Always);
    ASSERT_TRUE(index.Complete());
    EXPECT_FALSE(index.Repetitive());
    for (const size_t from : {size_t{0}, size_t{1}, size_t{4097}, size_t{777776}, original.size() - 200}) {
        const Bytes query = original.substr(from, 200) + "tail that is not there";
        bool found = false;
        for (LONG k = 0; k < CSampledIndex::SampleStep; ++k) {
            const CSampledIndex::Match match = index.Longest(At(query, k), static_cast<LONG>(query.size()) - k, 0);
            if (match.length == 0) continue;
            EXPECT_EQ(match.offset, static_cast<LONG>(from) + k) << from;
            EXPECT_EQ(match.length, 200 - k) << from;
            found = true;
        }
        EXPECT_TRUE(found) << from;
    }
    // Shorter than a gram, or a gram that is not there: nothing.
    EXPECT_EQ(index.Longest(At(original, 64), CSampledIndex::GramLength - 1, 0).length, 0);
    const Bytes absent(64, 'z');
    EXPECT_EQ(index.Longest(At(absent), 64, 0).length, 0);
}

// Records drawn from a few kinds make most strings recur: the index says so
// (the suffix array is used there), and in a bucket of many it still finds
// the place next to where the copy would continue.
TEST(SampledIndexTest, RecordsAreRepetitiveAndTheNearPlaceIsFound) {
    Random rng(2);
    std::vector<Bytes> kinds;
    for (int i = 0; i < 4; ++i) kinds.push_back(GeneratedInputs::RandomBytes(rng, 64));
    Bytes original;
    while (original.size() < (1 << 20)) original += kinds[static_cast<size_t>(GeneratedInputs::Pick(rng, 0, 3))];
    const CSampledIndex index(At(original), static_cast<LONG>(original.size()), Always);
    ASSERT_TRUE(index.Complete());
    EXPECT_TRUE(index.Repetitive());
    const size_t from = 700000;
    const Bytes query = original.substr(from, 4096);
    const CSampledIndex::Match match = index.Longest(At(query), 4096, static_cast<LONG>(from) + 10);
    EXPECT_EQ(match.offset, static_cast<LONG>(from));
    EXPECT_EQ(match.length, 4096);
}

// Asked to stop at its first report, the index stops there, incomplete,
// and finds nothing.
TEST(SampledIndexTest, StopsWhenAsked) {
    Random rng(3);
    const Bytes original = GeneratedInputs::RandomBytes(rng, 5 << 20);
    int calls = 0;
    const CSampledIndex index(At(original), static_cast<LONG>(original.size()), [&](LONG at) {
        EXPECT_LE(at, static_cast<LONG>(original.size()));
        ++calls;
        return false;
    });
    EXPECT_FALSE(index.Complete());
    EXPECT_FALSE(index.Repetitive());
    EXPECT_LE(calls, 2);  // not one for each of its several hundred tasks
    EXPECT_EQ(index.Longest(At(original, 1000), 100, 0).length, 0);

    int reports = 0;
    const CSampledIndex whole(At(original), static_cast<LONG>(original.size()), [&](LONG) { return ++reports > 0; });
    EXPECT_TRUE(whole.Complete());
    EXPECT_GT(reports, 3);
}

}  // namespace
