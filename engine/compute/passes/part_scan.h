#pragma once
// How passes 2 and 3 cut a file into windows, and a window into parts of
// whole segments scanned on several threads; and the taking of windows in
// file order while the next one is prepared. What the passes find does not
// depend on it.
#include <algorithm>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/passes/fast_passes.h"
#include "engine/compute/segment_scan.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar::Passes {

// Where a window of a file lies: from a segment start to just after a
// delimiter, or to the end of the data.
struct WindowBounds {
    LONG first;
    LONG end;
    bool last;  // reaches the end of the data
};

// What a part of a window gave: its places or entries in file order, and its
// sum. A cache line each, as each is filled on a thread of its own.
template <class Item>
struct alignas(64) PartResult {
    std::vector<Item> items;
    DWORD sum = 0;
};

// Where a part of a window begins: a segment start, or a place inside a
// long segment where a scan resumes.
struct PartStart {
    LONG at;
    LONG segment;  // the start of the segment that holds at
};

// Places that cut [first, end) into parts of about spacing bytes or more:
// after a delimiter, or inside a segment longer than that.
std::vector<PartStart> PartStarts(ByteSource& bytes, LONG first, LONG end, LONG spacing, int delimiter);

inline constexpr unsigned PartsPerWorker = 4;
// Threads for a window: one per workerBytes of it, up to one per processor.
inline unsigned WindowWorkers(const WindowBounds& window, LONG workerBytes) {
    return WorkersFor(static_cast<size_t>(window.end - window.first), static_cast<size_t>(workerBytes));
}

// Scans a window in parts of whole segments on several threads: visit(part)
// gives the visitor that fills a part's result.
template <class Item, class Visit>
std::vector<PartResult<Item>> ScanInParts(ByteSource& bytes, const WindowBounds& window, int delimiter,
                                          const ScanSplit& split, Visit visit) {
    const LONG length = window.end - window.first;
    const unsigned workers = WindowWorkers(window, split.workerBytes);
    const LONG spacing = std::max(split.partBytes, length / static_cast<LONG>(workers * PartsPerWorker));
    const std::vector<PartStart> starts = PartStarts(bytes, window.first, window.end, spacing, delimiter);
    std::vector<PartResult<Item>> parts(starts.size());
    ForEachPieceInOrder(
        starts.size(), workers,
        [&](size_t i) {
            const LONG until = i + 1 < starts.size() ? starts[i + 1].at : window.last ? ToTheEnd : window.end;
            auto visitor = visit(parts[i]);
            DWORD sum = 0;  // not in the result while adding: threads would share its cache line
            ScanSegmentsOf(
                bytes, delimiter, sum, visitor, [](LONG) {}, starts[i].at, until, starts[i].segment);
            parts[i].sum = sum;
        },
        [](size_t) {});
    return parts;
}

// Takes windows in file order while the next one is read (on this thread)
// and prepared beside the taking.
template <class Read, class Prepare, class Take>
void InStep(Read read, Prepare prepare, Take take) {
    auto window = read(0);
    prepare(*window);
    while (window) {
        decltype(window) next = window->bounds.last ? nullptr : read(window->bounds.end);
        CTaskQueue both;
        if (next) both.Add([&](CTaskQueue&) { prepare(*next); });
        both.Add([&](CTaskQueue&) { take(*window); });
        both.Run(2);
        window = std::move(next);
    }
}

}  // namespace RorEdar::Passes
