#include "engine/compute/passes/part_scan.h"

#include <cstring>

namespace RorEdar::Passes {

std::vector<PartStart> PartStarts(CByteSource& bytes, LONG first, LONG end, LONG spacing, int delimiter) {
    std::vector<PartStart> starts{{first, first}};
    for (LONG at = first + spacing; at < end;) {
        LONG available;
        const BYTE* p = bytes.Span(at, available);
        const LONG stretch = std::min({available, end - at, spacing});
        if (const void* found = std::memchr(p, delimiter, static_cast<size_t>(stretch))) {
            const LONG cut = at + static_cast<LONG>(static_cast<const BYTE*>(found) - p) + 1;
            if (cut >= end) break;
            starts.push_back({cut, cut});
            at = cut + spacing;
            continue;
        }
        // No delimiter for a while: the segment began after the last one
        // before, or where the part before began. (Windows are held whole.)
        const PartStart& last = starts.back();
        LONG held;
        const BYTE* q = bytes.Span(last.at, held);
        if (held < at - last.at) break;
        const void* previous = memrchr(q, delimiter, static_cast<size_t>(at - last.at));
        const LONG segment = previous ? last.at + static_cast<LONG>(static_cast<const BYTE*>(previous) - q) + 1
                                      : last.segment;
        const LONG stop = at + stretch;
        LONG cut = at;
        while (cut < stop && !ResumesAt(bytes, segment, cut)) ++cut;
        if (cut == stop) {
            at = stop;
            continue;
        }
        starts.push_back({cut, segment});
        at = cut + spacing;
    }
    return starts;
}

}  // namespace RorEdar::Passes
