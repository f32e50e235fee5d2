// Pass 3: the new file read in windows, its places searched ahead on several
// threads and recorded in file order.
#include "engine/compute/passes/fast_passes.h"
#include "engine/compute/passes/part_scan.h"
#include "engine/compute/passes/search_ahead.h"
#include "engine/compute/passes/windows.h"

namespace RorEdar {

// Finds the matches of the new file against the indexed original. Each window goes through three
// steps: it is read, then scanned and searched, then replayed into the one shared recorder. A
// window is prepared while the one before it is replayed, so recorder and sum are touched by the
// last step alone and need no lock.
std::vector<MatchRecorder::Match> MatchSegments(const SegmentIndex& index, ByteSource& original, ByteSource& newFile,
                                                int delimiter, DWORD& sum, const ProgressReport& progress,
                                                const ScanSplit& split) {
    using namespace Passes;
    MatchRecorder recorder(original, newFile);
    MatchReplay replay(index, recorder, progress);
    LargeArray<BYTE> spare;
    InStep([&](LONG first) { return ReadWindow(newFile, first, delimiter, split.windowBytes, std::move(spare)); },
           [&](NewWindow& window) {
               window.parts = ScanInParts<Probe>(*window.bytes, window.bounds, delimiter, split,
                                                 [](PartResult<Probe>& part) { return PlaceLister(part.items); });
               SearchInRuns(window, index, original, split);
           },
           [&](NewWindow& window) {
               for (PartResult<Probe>& part : window.parts) {
                   sum += part.sum;
                   replay.Take(part.items, *window.repeats);
               }
               // Released only after the replay, which still reads these bytes; the next read then
               // fills the same pages.
               spare = window.bytes->Release();
           });
    return recorder.Trim();
}

}  // namespace RorEdar
