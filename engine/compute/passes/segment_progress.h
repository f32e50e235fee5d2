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
        m_next = static_cast<long long>(start) + length + 1;
    }

private:
    // The places of one segment report once at most.
    void At(long long start) {
        if (start - m_lastReported > SegmentProgressStep) {
            m_report(static_cast<LONG>(start));
            m_lastReported = start;
        }
    }

    const ProgressReport& m_report;
    long long m_next = 0;  // one past the largest position after the last segment of the largest file
    long long m_lastReported = 0;
};

}  // namespace RorEdar::Passes
