// Pass 2: the original's segments and runs entered into the index, window
// by window, each cut into parts scanned on several threads.
#include <span>

#include "engine/compute/passes/fast_passes.h"
#include "engine/compute/passes/part_scan.h"
#include "engine/compute/passes/segment_progress.h"
#include "engine/compute/passes/windows.h"

namespace RorEdar {
namespace {
using namespace Passes;

// Lists the entries of one part. Each part has a visitor of its own, so the threads share only the
// index, which is read through a const reference.
class EntryLister : public RorEdar::SegmentVisitor {
public:
    EntryLister(const SegmentIndexBuilder& index, std::vector<Entry>& entries) : m_index(index), m_entries(entries) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { m_entries.push_back(m_index.Prepare(offset, m_ends)); }
    void EndSegment(SegmentNode* node, LONG) override { m_entries.push_back(m_index.Prepare(node->offset, m_ends)); }

private:
    const SegmentIndexBuilder& m_index;
    std::vector<Entry>& m_entries;
    SegmentIndexBuilder::EndCache m_ends;
    // One node serves every segment in turn, as only its offset is read, at the segment's end.
    SegmentNode m_scratch;
};
}  // namespace

// While one window is entered, the next is already being prepared, so Prepare must not read
// anything that Enter changes.
std::unique_ptr<SegmentIndex> IndexSegments(ByteSource& original, int delimiter, DWORD& sum, SegmentIndexBuilder& index,
                                            const ProgressReport& progress, const ScanSplit& split) {
    SegmentProgress reports(progress);
    InStep([&](LONG first) { return OriginalWindowAt(original, first, delimiter, split.windowBytes); },
           [&](OriginalWindow& window) {
               window.parts =
                   ScanInParts<Entry>(original, window.bounds, delimiter, split,
                                      [&](PartResult<Entry>& part) { return EntryLister(index, part.items); });
           },
           [&](OriginalWindow& window) {
               std::vector<std::span<const Entry>> parts;
               for (const PartResult<Entry>& part : window.parts) {
                   // Added here, where one window is taken at a time, so sum needs no lock.
                   sum += part.sum;
                   for (const Entry& entry : part.items) {
                       // A segment's runs come before its own entry, so they report at the start
                       // it will have: after a segment at 0 of length 9, that is 10.
                       if (entry.BeginsSegment())
                           reports.Segment(static_cast<LONG>(entry.offset), static_cast<LONG>(entry.length));
                       else reports.InNextSegment();
                   }
                   // Spans, not copies: the window keeps the items alive until Enter returns.
                   parts.emplace_back(part.items);
               }
               index.Enter(parts, split.indexing);
           });
    // InStep returns only after the last window is taken, so every entry is in.
    return index.Finish(split.indexing);
}

}  // namespace RorEdar
