// The sampled index of compact patches: what it finds, when it is taken for
// repetitive, and that it stops when asked.
#include "engine/compute/sampled/sampled_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Among places that begin alike, the one that agrees longest is found
// wherever it lies among them: shorter ones before and after it, one equal
// to it after it (the first is kept), and the query ending inside each.
TEST(SampledIndexTest, TheLongestOfPlacesThatBeginAlikeIsFound) {
    Random rng(4);
    const Bytes query = GeneratedInputs::RandomBytes(rng, 300);
    struct Case {
        std::vector<int> agree;  // bytes of query at each place, in order, then a byte that differs
        int longest;             // the place expected
    };
    const Case cases[] = {
        {{20, 40, 90, 250}, 3}, {{250, 40, 90, 20}, 0}, {{40, 251, 60, 251}, 1},
        {{17, 33, 300}, 2},     {{24, 23}, 0},          {{100, 104}, 1},
    };
    for (const Case& c : cases) {
        Bytes original = GeneratedInputs::RandomBytes(rng, 4000);
        std::vector<LONG> places;
        for (const int agree : c.agree) {
            // Even offsets: the sampled ones.
            if (original.size() % 2) original += 'x';
            places.push_back(static_cast<LONG>(original.size()));
            original += query.substr(0, static_cast<size_t>(agree));
            original += static_cast<char>(agree < 300 ? query[static_cast<size_t>(agree)] ^ 1 : 0);
            original += GeneratedInputs::RandomBytes(rng, 500);
        }
        const CSampledIndex index(At(original), static_cast<LONG>(original.size()), Always);
        ASSERT_TRUE(index.Complete());
        const CSampledIndex::Match match = index.Longest(At(query), static_cast<LONG>(query.size()), 0);
        EXPECT_EQ(match.offset, places[static_cast<size_t>(c.longest)]) << c.longest;
        EXPECT_EQ(match.length, c.agree[static_cast<size_t>(c.longest)]) << c.longest;
    }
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
