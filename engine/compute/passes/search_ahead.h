#pragma once
// Pass 3's search ahead of the recording: the places of a window are looked
// up on several threads, as the search does not depend on the matches
// recorded before; the recording then replays them in file order, exactly
// as one thread would have recorded them.
#include <vector>

#include "engine/compute/index/match_recorder.h"
#include "engine/compute/index/repeats.h"
#include "engine/compute/index/segment_index.h"
#include "engine/compute/passes/fast_passes.h"
#include "engine/compute/passes/part_scan.h"
#include "engine/compute/passes/segment_progress.h"
#include "engine/compute/segment_nodes.h"
#include "engine/format/format.h"

namespace RorEdar::Passes {

// A place of the new file that pass 3 looks up, a run or a whole segment,
// and what the search found.
struct Probe {
    LONG offset;  // the run's, or the segment's start
    LONG length;  // the segment's bytes before its end, or RunProbe
    LONG found;   // the node's offset, -1 for none, or NotSearched
    LONG common;
    MatchRecorder::Extension extended;  // what the node was extended to, if it was
};
inline constexpr LONG RunProbe = -1;
inline constexpr LONG NotSearched = -2;

// Whether RecordMatch would drop a place unseen, given the matches recorded.
class CopyCheck {
public:
    CopyCheck(const SegmentIndex& index, const MatchRecorder& recorder) : m_index(index), m_recorder(recorder) {}
    bool Passes(const Probe& p) {
        return p.length == RunProbe ? RunOnRecordedCopy(p.offset) : OnRecordedCopy(p.offset, p.length);
    }

private:
    bool OnRecordedCopy(LONG probe, LONG length) const;
    bool RunOnRecordedCopy(LONG probe);

    const SegmentIndex& m_index;
    const MatchRecorder& m_recorder;
    SegmentIndex::EndCache m_ends;
};

// Lists the places of a part of a window, to be searched.
class PlaceLister : public RorEdar::SegmentVisitor {
public:
    explicit PlaceLister(std::vector<Probe>& probes) : m_probes(probes) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { m_probes.push_back(Probe{offset, RunProbe, NotSearched, 0, {}}); }
    // consumed counts the segment's end too: its delimiter, or the read that found the end.
    void EndSegment(SegmentNode* node, LONG consumed) override {
        m_probes.push_back(Probe{node->offset, consumed - 1, NotSearched, 0, {}});
    }

private:
    std::vector<Probe>& m_probes;
    SegmentNode m_scratch;
};

struct NewWindow;

// Searches the listed places of a window in runs on several threads.
void SearchInRuns(NewWindow& window, const SegmentIndex& index, ByteSource& original, const ScanSplit& split);

// Records what the searches found, place by place in file order, as pass 3
// does, with its progress reports at segment starts. A place that its run's
// matches passed over but the whole file's matches do not is searched here.
class MatchReplay {
public:
    MatchReplay(const SegmentIndex& index, MatchRecorder& recorder, const ProgressReport& progress)
        : m_index(index), m_recorder(recorder), m_check(index, recorder), m_progress(progress) {}

    void Take(std::vector<Probe>& probes, Repeats& window);

private:
    const SegmentIndex& m_index;
    MatchRecorder& m_recorder;
    CopyCheck m_check;
    SegmentProgress m_progress;
};

}  // namespace RorEdar::Passes
