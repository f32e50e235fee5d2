#include "engine/compute/passes/search_ahead.h"

#include <algorithm>

#include "engine/format/format.h"

#include "engine/compute/compute_internal.h"
#include "engine/compute/passes/windows.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar::Passes {
namespace {
void Search(const SegmentIndex& index, Repeats& repeats, Probe& p) {
    p.found = p.length == RunProbe ? index.FindLongestPrefix(repeats, p.offset, p.common)
                                   : index.FindSegment(repeats, p.offset, p.length, p.common);
}

// Searches a run of places in file order, those that its own matches do not
// pass over: most places that pass 3 passes over lie on a copy found just
// before, so the search ahead of the recording is rarely wasted. The
// extensions its matches found are those of the whole file where they end
// inside the window.
void SearchPlaces(Probe* first, Probe* last, const SegmentIndex& index, ByteSource& original, Repeats& window,
                  const WindowBounds& bounds) {
    MatchRecorder recorder(original, window.Source());
    CopyCheck check(index, recorder);
    for (Probe* p = first; p != last; ++p) {
        if (check.Passes(*p)) continue;
        Search(index, window, *p);
        if (p->found < 0) continue;
        recorder.Record(p->found, p->offset, p->common, &p->extended);
        const MatchRecorder::Extension& e = p->extended;
        if ((e.newOffset == bounds.first && bounds.first > 0) || (e.newOffset + e.length == bounds.end && !bounds.last))
            p->extended.length = -1;
    }
}
}  // namespace

// A segment that lies with its delimiter inside a recorded match, where
// the original holds the same bytes as a segment no other extends, is
// found there, on the match's own diagonal.
bool CopyCheck::OnRecordedCopy(LONG probe, LONG length) const {
    LONG delta;
    // A segment that ends the largest file has no delimiter for a match to hold.
    if (length == 0 || probe + length == MaxFileLength ||
        !m_recorder.CoveringDiagonal(probe, probe + length + 1, delta))
        return false;
    return m_index.IsAloneAt(OnDiagonal(probe, delta));
}

// The same for a run, whose segment's end the scan has not reached yet:
// the original tells where it lies.
bool CopyCheck::RunOnRecordedCopy(LONG probe) {
    LONG delta;
    if (!m_recorder.CoveringDiagonal(probe, probe + 1, delta)) return false;
    const LONG there = OnDiagonal(probe, delta);
    if (!m_index.IsAloneAt(there)) return false;
    const LONG length = m_index.ContentLength(there, m_ends);
    // The original's segment may reach further than any new position.
    if (static_cast<long long>(probe) + length >= MaxFileLength) return false;
    return m_recorder.CoveringDiagonal(probe, probe + length + 1, delta) && OnDiagonal(probe, delta) == there;
}

// Runs rather than parts, as a window that is one long segment is one part.
void SearchInRuns(NewWindow& window, const SegmentIndex& index, ByteSource& original, const ScanSplit& split) {
    size_t places = 0;
    for (const PartResult<Probe>& part : window.parts) places += part.items.size();
    const unsigned workers = WindowWorkers(window.bounds, split.workerBytes);
    const size_t run = std::max(split.placesPerRun, places / (workers * PartsPerWorker) + 1);
    CTaskQueue searches;
    for (PartResult<Probe>& part : window.parts) {
        for (size_t at = 0; at < part.items.size(); at += run) {
            Probe* first = part.items.data() + at;
            Probe* last = part.items.data() + std::min(part.items.size(), at + run);
            searches.Add([&, first, last](CTaskQueue&) {
                SearchPlaces(first, last, index, original, *window.repeats, window.bounds);
            });
        }
    }
    searches.Run(workers);
}

void MatchReplay::Take(std::vector<Probe>& probes, Repeats& window) {
    for (Probe& p : probes) {
        if (p.length == RunProbe) m_progress.InNextSegment();
        else m_progress.Segment(p.offset, p.length);
        if (m_check.Passes(p)) continue;
        if (p.found == NotSearched) Search(m_index, window, p);
        if (p.found < 0) continue;
        // The run's recorder extended most of the candidates already.
        if (p.extended.length >= 0) m_recorder.Record(p.found, p.offset, p.extended);
        else m_recorder.Record(p.found, p.offset, p.common);
    }
}

}  // namespace RorEdar::Passes
