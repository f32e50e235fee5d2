#pragma once
// Stretches of a byte source that repeat with a period: inside one, every byte
// equals the byte a period later. Two segments of repetitive data agree for
// as long as the repetition lasts, and comparing them byte by byte would cost
// that much again for every pair compared. Once the stretches around both are
// known, the bytes that agree in step are counted without reading them.
// Stretches are found on the way, from long agreements, and every one is
// checked byte by byte when it is learnt: what they tell is exact.
#include <atomic>
#include <cstdint>
#include <map>
#include <shared_mutex>

#include "engine/compute/byte_source.h"
#include "engine/compute/segment_scan.h"
#include "platform/core/types.h"

namespace RorEdar {

class Repeats {
public:
    struct Stretch {
        LONG first;
        LONG end;  // the first byte that differs from the one a period before, or the end of the data
        LONG period;
    };

    explicit Repeats(ByteSource& source);
    ByteSource& Source() const { return m_source; }
    // Tells tables apart, even one made where another was.
    std::uint64_t Serial() const { return m_serial; }

    // The stretches that hold pos with a whole period after it: at most
    // count of them, nearest first by start. Safe to call from several threads.
    int Holding(LONG pos, Stretch* found, int count) const;
    // The stretch that this thread found here last, if it holds pos: no lock.
    bool Recent(LONG pos, Stretch& found) const;

    // The longest stretch of that period around pos, learnt when it holds the
    // period at least twice and is not known yet.
    void Learn(LONG pos, LONG period);

private:
    ByteSource& m_source;
    const std::uint64_t m_serial;
    mutable std::shared_mutex m_lock;
    std::map<LONG, Stretch> m_stretches;  // by first byte
    std::atomic<bool> m_empty{true};
};

// The rest of CompareRepeating, once the segments agree for a while.
int CompareLongAgreement(Repeats& as, LONG a, Repeats& bs, LONG b, int delimiter, LONG& common, LONG known);

// As CompareSegmentsAt, for sources whose repeats are learnt on the way: the
// order of the segment at a and the one at b, and the bytes they share. Most
// comparisons end soon, and cost no more than CompareSegmentsAt.
inline int CompareRepeating(Repeats& as, LONG a, Repeats& bs, LONG b, int delimiter, LONG& common, LONG known = 0) {
    constexpr LONG Soon = 64;
    const int order = CompareSegmentsAt(as.Source(), a, bs.Source(), b, delimiter, common, known,
                                        known + std::min<LONG>(Soon, 0x7FFFFFFF - known));
    return order != Undecided ? order : CompareLongAgreement(as, a, bs, b, delimiter, common, common);
}

}  // namespace RorEdar
