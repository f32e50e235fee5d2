/*
 * Sizes the windows and parts of a scan and picks where the parts begin. Shorter segments on
 * average give smaller windows, with the part and worker sizes shrunk in proportion. Parts are cut
 * after a delimiter where one is near, and inside a long segment only where ResumesAt lets a scan
 * pick up.
 */
#include "engine/compute/passes/part_scan.h"

#include <cstring>

#include "engine/compute/passes/fast_passes.h"

namespace RorEdar {

ScanSplit SplitFor(LONG originalSize, size_t delimiters) {
    constexpr long long SegmentsPerWindow = 1 << 19;
    constexpr long long Smallest = 256 << 10;
    ScanSplit split;
    const long long meanSegment = originalSize / (static_cast<long long>(delimiters) + 1);
    // An original of 1000000 bytes with 99999 delimiters has a mean of 10 and asks for 5242880
    // bytes, or the default if that is less; a mean of 0 gives Smallest.
    const long long window = std::clamp(meanSegment * SegmentsPerWindow, Smallest, 0LL + split.windowBytes);
    if (window == split.windowBytes) return split;
    auto shrunk = [&](LONG bytes) { return static_cast<LONG>(std::max(1LL, bytes * window / split.windowBytes)); };
    split.partBytes = shrunk(split.partBytes);
    split.workerBytes = shrunk(split.workerBytes);
    // Set last, as shrunk divides by the old windowBytes.
    split.windowBytes = static_cast<LONG>(window);
    return split;
}

}  // namespace RorEdar

namespace RorEdar::Passes {
namespace {
// at + spacing, or end when that lies beyond: near the largest file the sum
// would not fit a position.
LONG After(LONG at, LONG spacing, LONG end) {
    return static_cast<LONG>(std::min<long long>(static_cast<long long>(at) + spacing, end));
}
}  // namespace

std::vector<PartStart> PartStarts(ByteSource& bytes, LONG first, LONG end, LONG spacing, int delimiter) {
    std::vector<PartStart> starts{{first, first}};
    for (LONG at = After(first, spacing, end); at < end;) {
        LONG available;
        const BYTE* p = bytes.Span(at, available);
        const LONG stretch = std::min({available, end - at, spacing});
        if (const void* found = std::memchr(p, delimiter, static_cast<size_t>(stretch))) {
            const LONG cut = at + static_cast<LONG>(static_cast<const BYTE*>(found) - p) + 1;
            // A delimiter that ends the window starts no further part, as that part would be
            // empty.
            if (cut >= end) break;
            starts.push_back({cut, cut});
            at = After(cut, spacing, end);
            continue;
        }
        // No delimiter for a while: the segment began after the last one
        // before, or where the part before began. (Windows are held whole.)
        const PartStart& last = starts.back();
        LONG held;
        const BYTE* q = bytes.Span(last.at, held);
        // The span does not reach back far enough to find the segment's start, so the rest stays
        // one part.
        if (held < at - last.at) break;
        const void* previous = memrchr(q, delimiter, static_cast<size_t>(at - last.at));
        const LONG segment =
            previous ? last.at + static_cast<LONG>(static_cast<const BYTE*>(previous) - q) + 1 : last.segment;
        const LONG stop = at + stretch;
        LONG cut = at;
        while (cut < stop && !ResumesAt(bytes, segment, cut)) ++cut;
        // A long run of equal bytes offers no cut, so the search goes on after this stretch.
        if (cut == stop) {
            at = stop;
            continue;
        }
        starts.push_back({cut, segment});
        at = After(cut, spacing, end);
    }
    return starts;
}

}  // namespace RorEdar::Passes
