#pragma once
// Longest matches anywhere in an original: the suffix array of the original,
// searched with the bytes of another file. Built once; searching only reads,
// so any number of threads may search at the same time.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/types.h"
#include "platform/memory/large_array.h"

namespace RorEdar {

class ByteSource;

class CSuffixMatcher {
public:
    struct Match {
        LONG offset = 0;  // in the original
        LONG length = 0;  // 0: none found
    };

    // original holds length bytes and must outlive the matcher, which adds
    // four bytes for each of them. A search starts from a table of the
    // suffixes that begin with each string of keyBytes bytes, 2 or 3; 0
    // takes 3 for an original of 64 MiB or more (the table's 64 MiB are
    // then at most a byte for each of its bytes), 2 below.
    CSuffixMatcher(const BYTE* original, LONG length, int keyBytes = 0);
    // The same for the first length bytes that original holds whole, sorted
    // on a thread of its own while poll is called on this one every
    // PollInterval. The sort cannot be stopped: when poll throws, the thread
    // is left to finish with the memory it uses, original's bytes (released
    // to it) and the array.
    CSuffixMatcher(ByteSource& original, LONG length, const std::function<void()>& poll, int keyBytes = 0);
    CSuffixMatcher(const CSuffixMatcher&) = delete;
    CSuffixMatcher& operator=(const CSuffixMatcher&) = delete;

    // The longest prefix of the count bytes at query that occurs in the
    // original, and one place where it does; none when it is shorter than
    // the table's strings (a copy of two or three bytes never pays).
    Match Longest(const BYTE* query, LONG count) const;

    // Bytes from query on that agree with the original from offset on, at most count.
    LONG AgreeAt(LONG offset, const BYTE* query, LONG count) const;
    // Bytes just before query that agree with those just before offset, at most count.
    LONG AgreeBefore(LONG offset, const BYTE* query, LONG count) const;

    const BYTE* Original() const { return m_text; }
    LONG Length() const { return m_length; }

private:
    // The table of key starts, poll called between stretches of the text.
    void CountKeys(const std::function<void()>& poll);
    Match Narrowest(LONG rank, LONG length, const BYTE* query) const;
    std::size_t Key(const BYTE* bytes) const {
        std::size_t key = 0;
        for (int i = 0; i < m_keyBytes; ++i) key = key << 8 | bytes[i];
        return key;
    }

    const BYTE* m_text;
    LONG m_length;
    int m_keyBytes;
    LargeArray<std::int32_t> m_suffixes;  // the original's suffixes by their bytes
    // Where the suffixes that begin with each string of m_keyBytes start
    // among them, and the end of the last.
    LargeArray<LONG> m_keyStarts;
};

}  // namespace RorEdar
