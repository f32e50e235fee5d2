#pragma once
// The reading that passes 2 and 3 share, over a byte source: a file cut into
// segments that end with the delimiter, with the runs of equal bytes found on
// the way; and the order of segments by content.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/compute/byte_source.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/segment_nodes.h"
#include "engine/format/format.h"

namespace RorEdar {

// Where the walk over two segments stopped: -1, 0 or +1 as CompareSegments
// decides, with the end of a segment before every byte value.
inline int DecideOrder(int x, int y, int delimiter) {
    if (x == delimiter) return y == delimiter ? 0 : -1;
    if (y == delimiter) return 1;
    return x < y ? -1 : 1;
}

// Where two spans of count bytes part: the first place where they differ or
// where the first holds the delimiter, or count.
inline LONG SegmentsAgree(const BYTE* pa, const BYTE* pb, LONG count, int delimiter) {
    // Eight bytes at a time while they agree and hold no delimiter; the
    // byte-wise walk below finds the exact place.
    const std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t delimiters = ones * static_cast<std::uint64_t>(delimiter);
    LONG j = 0;
    for (; j + 8 <= count; j += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, pa + j, 8);
        std::memcpy(&y, pb + j, 8);
        const std::uint64_t t = x ^ delimiters;
        if ((x ^ y) | ((t - ones) & ~t & (ones << 7))) break;
    }
    while (j < count && pa[j] == pb[j] && pa[j] != delimiter) ++j;
    return j;
}

// What CompareSegmentsAt gives when the segments agree up to its limit.
constexpr int Undecided = 2;

// The order of the segment at a in one source and at b in another; common
// receives the equal bytes before the first difference or the common end.
// The first known bytes are known to be equal and are not compared; with a
// limit, comparing stops there, Undecided.
inline int CompareSegmentsAt(ByteSource& as, LONG a, ByteSource& bs, LONG b, int delimiter, LONG& common,
                             LONG known = 0, LONG limit = 0x7FFFFFFF) {
    common = known;
    for (;;) {
        if (common >= limit) return Undecided;
        LONG na;
        LONG nb;
        const BYTE* pa = as.Span(a + common, na);
        const BYTE* pb = bs.Span(b + common, nb);
        if (na == 0 || nb == 0) return DecideOrder(na ? pa[0] : delimiter, nb ? pb[0] : delimiter, delimiter);
        const LONG k = std::min({na, nb, limit - common});
        const LONG j = SegmentsAgree(pa, pb, k, delimiter);
        common += j;
        if (j < k) return DecideOrder(pa[j], pb[j], delimiter);
    }
}

// The sum of the eight bytes of a word.
inline DWORD ByteSum(std::uint64_t word) {
    const std::uint64_t lanes = 0x00FF00FF00FF00FFULL;
    const std::uint64_t pairs = (word & lanes) + ((word >> 8) & lanes);
    return static_cast<DWORD>((pairs * 0x0001000100010001ULL) >> 48);
}

// Takes the eight bytes at p inside a segment at once, when they hold no
// delimiter and close no run long enough to count; last is the byte before
// them and run its run, both updated. Otherwise takes nothing.
inline bool TakeWord(const BYTE* p, int delimiter, int& last, LONG& run, DWORD& sum) {
    if constexpr (std::endian::native != std::endian::little) return false;
    const std::uint64_t ones = 0x0101010101010101ULL;
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t t = word ^ (ones * static_cast<std::uint64_t>(delimiter));
    if ((t - ones) & ~t & (ones << 7)) return false;
    // Zero bytes where a byte equals the one before it.
    const std::uint64_t same = word ^ ((word << 8) | static_cast<std::uint64_t>(last));
    if (same == 0) {
        run += 8;
        sum += 8 * static_cast<DWORD>(last);
        return true;
    }
    // Only the run coming in can reach the length in eight bytes.
    if (run + __builtin_ctzll(same) / 8 >= MinRunLength) return false;
    sum += ByteSum(word);
    run = __builtin_clzll(same) / 8 + 1;
    last = static_cast<int>(word >> 56);
    return true;
}

// Where a scan goes on to the end of the data.
constexpr LONG ToTheEnd = -1;

// Where a scan may begin or end inside a segment: past its key, where the byte
// before differs from the one before that, so that no run comes in.
inline bool ResumesAt(ByteSource& source, LONG segment, LONG at) {
    if (at - segment <= SegmentKeyLength) return false;
    LONG available;
    const BYTE* p = source.Span(at - 2, available);
    return available >= 2 && p[0] != p[1];
}

// The key of the segment at offset, as the scan fills it.
inline void FillKey(ByteSource& source, LONG offset, int delimiter, SegmentNode& node) {
    LONG i = 0;
    for (LONG available = 0; i < SegmentKeyLength;) {
        const BYTE* p = source.Span(offset + i, available);
        if (available == 0) break;
        node.key[i] = p[0];
        if (p[0] == delimiter) return;
        ++i;
    }
    if (i < SegmentKeyLength) node.key[i] = static_cast<BYTE>(delimiter);
}

// Reads source in segments from from, calling the visitor, adding every byte
// to sum and reporting progress at segment starts; it stops at the end of the
// data or at until. from and until are segment starts, or places where the
// scan resumes inside a segment (ResumesAt): segment is the start of the one
// that holds from, if not from itself. A scan that ends inside a segment
// leaves its end to the next.
template <class ProgressFn>
void ScanSegmentsOf(ByteSource& source, int delimiter, DWORD& sum, RorEdar::SegmentVisitor& visitor,
                    ProgressFn progress, LONG from = 0, LONG until = ToTheEnd, LONG segment = -1) {
    const bool resumes = segment >= 0 && segment < from;
    LONG pos = resumes ? segment : from;
    LONG lastReported = pos;
    LONG at = from;  // position of the next byte to read
    LONG available = 0;
    const BYTE* span = nullptr;
    // The span from at, up to until.
    auto spanAt = [&] {
        span = source.Span(at, available);
        if (until > at) available = std::min(available, until - at);
    };
    // The next byte, or EndOfData; a scan never ends inside a key.
    auto next = [&]() -> int {
        if (available == 0) {
            spanAt();
            if (available == 0) return EndOfData;
        }
        --available;
        ++at;
        return *span++;
    };
    for (bool inside = resumes;; inside = false) {
        if (pos == until) break;
        if (pos - lastReported > SegmentProgressStep) {
            progress(pos);
            lastReported = pos;
        }
        SegmentNode* node = visitor.BeginSegment(pos);
        node->offset = pos;
        LONG i = 0;
        LONG run = 0;
        int c = NoByte;
        if (inside) {
            FillKey(source, pos, delimiter, *node);
            i = from - pos;
            run = 1;
            LONG before;
            c = source.Span(from - 1, before)[0];
        } else {
            do {
                const int prev = c;
                const int b = next();
                if (b != EndOfData) {
                    run = b == prev ? run + 1 : 1;
                    sum += static_cast<DWORD>(b);
                    node->key[i] = static_cast<BYTE>(b);
                } else {
                    node->key[i] = static_cast<BYTE>(delimiter);
                }
                c = b;
                ++i;
            } while (i < SegmentKeyLength && c != delimiter && c != EndOfData);
        }
        // The rest of the segment, a span at a time: up to its delimiter, or
        // to a run that a different byte closes.
        while (c != delimiter && c != EndOfData) {
            if (at == until) return;
            if (available == 0) {
                spanAt();
                if (available == 0) {
                    c = EndOfData;
                    ++i;
                    break;
                }
            }
            LONG taken = 0;
            LONG closedRun = 0;
            int closedByte = 0;
            while (taken < available) {
                if (taken + 8 <= available && TakeWord(span + taken, delimiter, c, run, sum)) {
                    taken += 8;
                    continue;
                }
                const int b = span[taken++];
                sum += static_cast<DWORD>(b);
                if (b == c) {
                    ++run;
                    continue;
                }
                if (run >= MinRunLength) {
                    closedRun = run;
                    closedByte = c;
                }
                run = 1;
                c = b;
                if (closedRun != 0 || b == delimiter) break;
            }
            span += taken;
            available -= taken;
            at += taken;
            i += taken;
            if (closedRun != 0) {
                // i - 1 is the byte that closed the run.
                visitor.CloseRun(pos + i - 1 - closedRun, static_cast<BYTE>(closedByte));
                available = 0;  // the visitor may have reused the buffer of the span
            }
        }
        visitor.EndSegment(node, i);
        available = 0;
        if (c == EndOfData) break;  // pos + i would lie past the largest position
        pos += i;
    }
}

}  // namespace RorEdar
