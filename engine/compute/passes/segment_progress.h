#pragma once
// The progress reports of a scan at segment starts, from the places it found
// taken in file order: passes 2 and 3 report where a scan of one thread would.
#include "engine/compute/passes/fast_passes.h"
#include "engine/format/format.h"

namespace RorEdar::Passes {

class SegmentProgress {
public:
    explicit SegmentProgress(const ProgressReport& report) : m_report(report) {}
    // A place in the segment after the last whole one.
    void InNextSegment() { At(m_next); }
    // A whole segment: length bytes before its end.
    void Segment(LONG start, LONG length) {
        At(start);
        m_next = start + length + 1;
    }

private:
    // The places of one segment report once at most.
    void At(LONG start) {
        if (start - m_lastReported > SegmentProgressStep) {
            m_report(start);
            m_lastReported = start;
        }
    }

    const ProgressReport& m_report;
    LONG m_next = 0;
    LONG m_lastReported = 0;
};

}  // namespace RorEdar::Passes
