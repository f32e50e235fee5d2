#pragma once
// Long matches anywhere in an original, found from hashes of its strings of
// GramLength bytes taken at every SampleStep-th offset, as long-distance
// matchers do. Several times cheaper to build than a suffix array (a few
// passes, each on every thread) and to search, but it finds a match only
// where the original's side of it starts on a sampled offset, and the
// longest only among a bucket's first and nearest offsets: on repetitive
// data, where most strings occur many times, a suffix array does better.
#include <cstdint>
#include <functional>

#include "engine/compute/suffix_matcher.h"
#include "platform/core/types.h"
#include "platform/memory/large_array.h"

namespace RorEdar {

class CSampledIndex {
public:
    using Match = CSuffixMatcher::Match;
    static constexpr LONG GramLength = 16;
    static constexpr LONG SampleStep = 2;

    // original holds length bytes and must outlive the index, which adds
    // at most four bytes for each of them (six while it is built). keepGoing
    // is called on the caller's thread with the bytes indexed so far; once
    // it returns false the index stops, incomplete.
    CSampledIndex(const BYTE* original, LONG length, const std::function<bool(LONG)>& keepGoing);
    CSampledIndex(const CSampledIndex&) = delete;
    CSampledIndex& operator=(const CSampledIndex&) = delete;

    // The longest forward match of the count bytes at query among the
    // sampled offsets whose string hashes as query's does: the lowest of
    // them and those next to near (where the caller's copy would continue).
    // None below GramLength bytes, and none from an incomplete index.
    Match Longest(const BYTE* query, LONG count, LONG near) const;

    // Asks the caches for what Longest(query, ...) will read, one level of
    // its chain of loads at a time: for the bucket, its first offsets, or
    // their bytes. A parse that calls it a few bytes ahead, at each level a
    // different distance, waits much less on memory.
    void Prefetch(const BYTE* query, int level) const;

    bool Complete() const { return m_complete; }
    // Whether most sampled strings occur more often than a search looks at.
    bool Repetitive() const { return m_complete && m_crowded * 10 > m_offsets.size() * 9; }

private:
    static constexpr std::uint32_t Candidates = 32;
    static std::uint64_t Hash(const BYTE* at);

    const BYTE* m_text;
    LONG m_length;
    int m_shift = 64;
    bool m_complete = false;
    std::size_t m_crowded = 0;  // samples in buckets of more than Candidates
    // Sampled offsets by bucket (the top bits of their hash), ascending in each.
    LargeArray<std::int32_t> m_offsets;
    // Where each bucket starts among them, and the end of the last.
    LargeArray<std::uint32_t> m_starts;
};

}  // namespace RorEdar
