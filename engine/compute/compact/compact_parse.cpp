// The parse walks the new file keeping the diagonal of the latest copy. A
// match found elsewhere is taken only when it beats what the diagonal
// already gives by a margin, since a new copy costs a control and its
// distance while a few differing bytes on the diagonal cost almost nothing
// once the differences are compressed. Between two taken matches, the
// previous copy is extended forward and the next one backward as long as
// more than half of the bytes agree; what lies between becomes literals.
#include "engine/compute/compact/compact_parse.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/compact/compact_encoder.h"
#include "engine/compute/sampled/sampled_index.h"
#include "engine/compute/suffix_matcher.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

namespace {

// A match elsewhere must beat the diagonal by more than this many bytes
// (4, 8, 12 and 16 tried: 6 and 8 gave the smallest patches).
constexpr LONG SwitchMargin = 6;
// and be at least this long: a short copy saves less than its control costs.
constexpr LONG MinNewCopy = 16;
// In text the literals compress to a third and less, so a short copy there
// saves less than its control costs (log-20M: 15% smaller at 32; programs,
// whose literals compress little, grow with it).
constexpr LONG MinNewCopyInText = 32;
// A stretch is text when at least this share of its bytes are printable.
constexpr double TextShare = 0.95;

bool IsText(const BYTE* bytes, LONG length) {
    // Counted a block at a time, without branches; most pieces that are not
    // text show it within their first blocks.
    const double most = (1 - TextShare) * static_cast<double>(length);
    LONG other = 0;
    for (LONG from = 0; from < length; from += 4096) {
        for (LONG i = from, end = std::min(length, from + 4096); i < end; ++i) {
            const BYTE b = bytes[i];
            other += !((b >= 0x20 && b < 0x7F) | (b == '\n') | (b == '\t') | (b == '\r'));
        }
        if (other > most) return false;
    }
    return true;
}

// Above this a match covered by the diagonal is skipped over, not searched
// again at every byte.
constexpr LONG SkipAbove = 64;
constexpr LONG SkipKeep = 32;
// Which 8-byte strings of the original exist, by hash: a longest match of
// more than the margin needs its first 8 bytes there.
constexpr int GramLength = 8;
// The new file is parsed in pieces of this size side by side; a copy across
// their borders costs one control more.
constexpr LONG PieceLength = 4 << 20;
constexpr LONG WarmUpLength = 256 << 10;
// How far ahead of a probe the first of its loads is asked for.
constexpr LONG PrefetchAhead = 12;

class CGramFilter {
public:
    CGramFilter(const BYTE* data, LONG length) {
        int bits = 16;
        while (bits < 30 && (std::int64_t{1} << bits) < std::int64_t{length} * 4) ++bits;
        m_shift = 64 - bits;
        m_bits.assign((std::size_t{1} << bits) / 64, 0);
        for (LONG i = 0; i + GramLength <= length; ++i) {
            const std::uint64_t h = Hash(data + i);
            m_bits[h / 64] |= std::uint64_t{1} << (h % 64);
        }
    }
    bool MayHold(const BYTE* at) const {
        const std::uint64_t h = Hash(at);
        return (m_bits[h / 64] >> (h % 64)) & 1;
    }

private:
    std::uint64_t Hash(const BYTE* at) const {
        std::uint64_t word;
        std::memcpy(&word, at, GramLength);
        return (word * 0x9E3779B97F4A7C15ull) >> m_shift;
    }
    int m_shift;
    std::vector<std::uint64_t> m_bits;
};

// The suffix array, searched only where the filter lets a long match be.
struct FilteredSuffixes {
    const CSuffixMatcher& matcher;
    const CGramFilter& filter;
    CSuffixMatcher::Match Longest(const BYTE* query, LONG count, LONG /*near*/) const {
        if (count >= GramLength && !filter.MayHold(query)) return {};
        return matcher.Longest(query, count);
    }
    void Prefetch(const BYTE* /*query*/, int /*level*/) const {}
};

// The longest stretch of the first limit bytes (counted from k = 0 on)
// where more than half agree; word(k) compares bytes k to k + 7 at once,
// agrees(k) byte k.
template <class WordAt, class AgreesAt>
LONG HalfAgreeing(LONG limit, const WordAt& word, const AgreesAt& agrees) {
    LONG agree = 0, bestAgree = 0, length = 0;
    auto keepBest = [&](LONG k) {
        if (agree * 2 - k > bestAgree * 2 - length) {
            bestAgree = agree;
            length = k;
        }
    };
    for (LONG k = 0; k < limit;) {
        const Word w = k + 8 <= limit ? word(k) : Word::Mixed;
        if (w == Word::Apart) {
            k += 8;
        } else if (w == Word::Same) {
            agree += 8;
            k += 8;
            keepBest(k);
        } else {
            agree += agrees(k);
            ++k;
            keepBest(k);
        }
    }
    return length;
}

// One piece of the new file, [begin, end), parsed as if it were all there is.
template <class Finder>
void ParsePiece(const BYTE* original, LONG originalLength, const BYTE* newBytes, LONG begin, LONG end,
                const Finder& matcher, std::vector<Operation>& out) {
    const LONG minNewCopy = IsText(newBytes + begin, end - begin) ? MinNewCopyInText : MinNewCopy;
    const LONG newLength = end;
    auto onDiagonal = [&](LONG at, LONG offset) {
        const std::int64_t from = std::int64_t{at} + offset;
        return from >= 0 && from < originalLength && original[from] == newBytes[at];
    };
    // The eight bytes from at against the diagonal. The loops below take
    // a word whole where all or none agree: a run of agreeing bytes only
    // raises a score, so only its end can be the best, and a run of others
    // only lowers it, so none of it can.
    auto wordOnDiagonal = [&](LONG at, LONG offset) {
        const std::int64_t from = std::int64_t{at} + offset;
        return from >= 0 && from + 8 <= originalLength ? CompareWord(original + from, newBytes + at) : Word::Mixed;
    };
    LONG scan = begin, length = 0, position = 0;
    // As if a copy on the main diagonal ended here: a piece that the parse
    // never switches away from it is copied from where it was.
    LONG lastScan = begin, lastPosition = begin, lastOffset = 0;
    while (scan < newLength) {
        LONG oldScore = 0;  // bytes of [scan, counted) that agree on the diagonal
        LONG counted = scan += length;
        for (; scan < newLength; ++scan) {
            // Most steps here are of one byte: the probes ahead are asked for early.
            if (scan + PrefetchAhead + CSampledIndex::GramLength <= newLength)
                for (int level = 0; level < 3; ++level)
                    matcher.Prefetch(newBytes + scan + PrefetchAhead - level * PrefetchAhead / 3, level);
            const CSuffixMatcher::Match found = matcher.Longest(newBytes + scan, newLength - scan, scan + lastOffset);
            length = found.length;
            position = found.offset;
            // Bytes already passed are no longer counted.
            counted = std::max(counted, scan);
            while (counted < scan + length) {
                const Word word = counted + 8 <= scan + length ? wordOnDiagonal(counted, lastOffset) : Word::Mixed;
                if (word != Word::Mixed) {
                    oldScore += word == Word::Same ? 8 : 0;
                    counted += 8;
                    continue;
                }
                if (onDiagonal(counted, lastOffset)) ++oldScore;
                ++counted;
            }
            if ((length == oldScore && length != 0) || (length > oldScore + SwitchMargin && length >= minNewCopy))
                break;
            if (onDiagonal(scan, lastOffset) && scan < counted) --oldScore;
            if (length > SkipAbove) {
                const LONG to = scan + length - SkipKeep;
                for (++scan; scan < to;) {
                    const Word word =
                        scan + 8 <= std::min(to, counted) ? wordOnDiagonal(scan, lastOffset) : Word::Mixed;
                    if (word != Word::Mixed) {
                        oldScore -= word == Word::Same ? 8 : 0;
                        scan += 8;
                        continue;
                    }
                    if (scan < counted && onDiagonal(scan, lastOffset)) --oldScore;
                    ++scan;
                }
                --scan;
            }
        }
        if (length == oldScore && scan != newLength) continue;

        // Forward from the previous copy, and backward from the new match.
        LONG forward = HalfAgreeing(
            std::min(scan - lastScan, originalLength - lastPosition),
            [&](LONG k) { return CompareWord(original + lastPosition + k, newBytes + lastScan + k); },
            [&](LONG k) { return original[lastPosition + k] == newBytes[lastScan + k]; });
        LONG backward =
            scan < newLength
                ? HalfAgreeing(
                      std::min(scan - lastScan, position),
                      // Bytes k to k + 7 before the match, as one word.
                      [&](LONG k) { return CompareWord(original + position - k - 8, newBytes + scan - k - 8); },
                      [&](LONG k) { return original[position - 1 - k] == newBytes[scan - 1 - k]; })
                : 0;
        // Where the two overlap, the split that keeps the most agreeing bytes.
        if (lastScan + forward > scan - backward) {
            const LONG overlap = (lastScan + forward) - (scan - backward);
            LONG score = 0, bestScore = 0, keep = 0;
            for (LONG i = 0; i < overlap; ++i) {
                if (newBytes[lastScan + forward - overlap + i] == original[lastPosition + forward - overlap + i])
                    ++score;
                if (newBytes[scan - backward + i] == original[position - backward + i]) --score;
                if (score > bestScore) {
                    bestScore = score;
                    keep = i + 1;
                }
            }
            forward += keep - overlap;
            backward -= keep;
        }
        if (forward > 0) out.push_back({Operation::CopyWithDifferences, lastScan, forward, lastPosition});
        if (scan - backward > lastScan + forward)
            out.push_back({Operation::Insert, lastScan + forward, (scan - backward) - (lastScan + forward)});
        lastScan = scan - backward;
        lastPosition = position - backward;
        lastOffset = position - scan;
    }
}

template <class Finder>
void ParseWith(const BYTE* original, LONG originalLength, const BYTE* newBytes, LONG newLength, const Finder& matcher,
               CCompactEncoder& encoder, const std::function<void(LONG)>& progress) {
    // Pieces of a fixed size, whatever the threads: the same operations on any machine.
    const LONG pieces = (newLength + PieceLength - 1) / PieceLength;
    std::vector<std::vector<Operation>> operations(static_cast<size_t>(pieces));
    const unsigned workers = WorkersFor(static_cast<size_t>(pieces), 1);
    ForEachPieceInOrder(
        static_cast<size_t>(pieces), workers,
        [&](size_t k) {
            const LONG begin = static_cast<LONG>(k) * PieceLength;
            // Parsed from a little earlier, so that the piece finds the diagonal
            // the parse would be on there; what lies before it is dropped.
            const LONG warmFrom = std::max(LONG{0}, begin - WarmUpLength);
            std::vector<Operation> found;
            ParsePiece(original, originalLength, newBytes, warmFrom, std::min(newLength, begin + PieceLength), matcher,
                       found);
            for (Operation op : found) {
                if (op.at + op.length <= begin) continue;
                if (op.at < begin) {
                    const LONG cut = begin - op.at;
                    op.at += cut;
                    op.from += op.IsCopy() ? cut : 0;
                    op.length -= cut;
                }
                operations[k].push_back(op);
            }
        },
        [&](size_t k) {
            for (const Operation& op : operations[k]) encoder.Add(op);
            std::vector<Operation>().swap(operations[k]);
            progress(static_cast<LONG>(std::min<long long>(static_cast<long long>(k + 1) * PieceLength, newLength)));
        });
}
}  // namespace

void ParseCompact(const BYTE* original, LONG originalLength, const BYTE* newBytes, LONG newLength,
                  const CSuffixMatcher& matcher, CCompactEncoder& encoder, const std::function<void(LONG)>& progress) {
    const CGramFilter filter(original, originalLength);
    ParseWith(original, originalLength, newBytes, newLength, FilteredSuffixes{matcher, filter}, encoder, progress);
}

void ParseCompact(const BYTE* original, LONG originalLength, const BYTE* newBytes, LONG newLength,
                  const CSampledIndex& index, CCompactEncoder& encoder, const std::function<void(LONG)>& progress) {
    ParseWith(original, originalLength, newBytes, newLength, index, encoder, progress);
}

}  // namespace RorEdar
