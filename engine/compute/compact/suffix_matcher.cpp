// The suffix array comes from divsufsort; a table by the first two bytes
// starts each search in the right range, so that a search costs a few
// comparisons over the longest match.
#include "engine/compute/compact/suffix_matcher.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

CSuffixMatcher::CSuffixMatcher(const BYTE* original, LONG length)
    : m_original(original), m_length(length), m_pairStart(65536, 0), m_pairEnd(65536, 0) {
    if (length <= 0) return;
    m_suffixes.resize(static_cast<size_t>(length));
    if (divsufsort(original, m_suffixes.data(), length) != 0) throw std::bad_alloc();
    // Suffixes of two bytes or more lie in order of their first pair; the
    // last suffix of one byte sits before its byte's pairs, outside them.
    for (LONG i = 0; i < length; ++i) {
        const int at = m_suffixes[static_cast<size_t>(i)];
        if (at + 1 >= length) continue;
        const int pair = original[at] << 8 | original[at + 1];
        if (m_pairEnd[pair] == 0) m_pairStart[pair] = i;
        m_pairEnd[pair] = i + 1;
    }
}

LONG CSuffixMatcher::Agree(LONG suffix, const BYTE* text, LONG available, LONG from) const {
    const BYTE* a = m_original + suffix;
    const LONG limit = std::min(available, m_length - suffix);
    LONG n = std::min(from, limit);
    // Eight bytes at a time, then byte by byte.
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, text + n, 8);
        if (x != y) return n + __builtin_ctzll(x ^ y) / 8;
        n += 8;
    }
    while (n < limit && a[n] == text[n]) ++n;
    return n;
}

LONG CSuffixMatcher::Longest(const BYTE* text, LONG available, LONG& position) const {
    position = 0;
    if (m_length <= 0 || available <= 0) return 0;
    LONG low = 0;
    LONG high = m_length - 1;
    if (available >= 2) {
        const int pair = text[0] << 8 | text[1];
        if (m_pairEnd[pair] != 0) {
            low = m_pairStart[pair];
            high = m_pairEnd[pair] - 1;
        }
    }
    // The suffixes at the ends of the narrowed range hold the longest match.
    // Every suffix between two agrees with text as far as both ends do.
    LONG lowCommon = 0;
    LONG highCommon = 0;
    while (high - low > 1) {
        const LONG middle = low + (high - low) / 2;
        const LONG suffix = m_suffixes[static_cast<size_t>(middle)];
        const LONG common = Agree(suffix, text, available, std::min(lowCommon, highCommon));
        const bool below = common == available ? false
                           : suffix + common == m_length ? true
                                                         : m_original[suffix + common] < text[common];
        if (below) {
            low = middle;
            lowCommon = common;
        } else {
            high = middle;
            highCommon = common;
        }
    }
    const LONG lowSuffix = m_suffixes[static_cast<size_t>(low)];
    const LONG highSuffix = m_suffixes[static_cast<size_t>(high)];
    const LONG lowLength = Agree(lowSuffix, text, available, 0);
    const LONG highLength = Agree(highSuffix, text, available, 0);
    if (highLength > lowLength) {
        position = highSuffix;
        return highLength;
    }
    position = lowSuffix;
    return lowLength;
}
