#pragma once
// Longest matches anywhere in the original, by a suffix array of it. The
// compact parse asks for nothing else, so another finder can stand in.
#include <vector>

#include "platform/core/types.h"
#include "platform/memory/large_array.h"

class CSuffixMatcher {
public:
    // original stays the caller's and must outlive the matcher.
    CSuffixMatcher(const BYTE* original, LONG length);

    // The length of the longest prefix of text[0, available) found in the
    // original, and where (position); 0 when not even its first byte is.
    LONG Longest(const BYTE* text, LONG available, LONG& position) const;

private:
    // Bytes that agree from the start, known to agree up to from.
    LONG Agree(LONG suffix, const BYTE* text, LONG available, LONG from) const;

    const BYTE* m_original;
    LONG m_length;
    LargeArray<int> m_suffixes;
    // For each pair of first bytes, the range of the sorted suffixes that begin with it.
    std::vector<int> m_pairStart;
    std::vector<int> m_pairEnd;
};
