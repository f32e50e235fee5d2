#pragma once
// Longest matches anywhere in an original: the suffix array of the original,
// searched with the bytes of another file. Built once; searching only reads,
// so any number of threads may search at the same time.
#include <cstdint>
#include <vector>

#include "platform/core/types.h"
#include "platform/memory/large_array.h"

namespace RorEdar {

class CSuffixMatcher {
public:
    struct Match {
        LONG offset = 0;  // in the original
        LONG length = 0;  // 0: no match of two bytes or more
    };

    // original holds length bytes and must outlive the matcher, which adds
    // four bytes for each of them.
    CSuffixMatcher(const BYTE* original, LONG length);
    CSuffixMatcher(const CSuffixMatcher&) = delete;
    CSuffixMatcher& operator=(const CSuffixMatcher&) = delete;

    // The longest prefix of the count bytes at query that occurs in the
    // original, and one place where it does; prefixes under two bytes are
    // not looked for.
    Match Longest(const BYTE* query, LONG count) const;

    // Bytes from query on that agree with the original from offset on, at most count.
    LONG AgreeAt(LONG offset, const BYTE* query, LONG count) const;
    // Bytes just before query that agree with those just before offset, at most count.
    LONG AgreeBefore(LONG offset, const BYTE* query, LONG count) const;

    const BYTE* Original() const { return m_text; }
    LONG Length() const { return m_length; }

private:
    static constexpr std::size_t PairCount = 1 << 16;

    const BYTE* m_text;
    LONG m_length;
    LargeArray<std::int32_t> m_suffixes;  // the original's suffixes by their bytes
    // Where the suffixes that begin with each pair of bytes start among
    // them, and the end of the last: a search starts two bytes in.
    std::vector<LONG> m_pairStarts;
};

}  // namespace RorEdar
