#include "engine/fast_passes.h"

#include "engine/segment_scan.h"

namespace RorEdar {
namespace {
class IndexBuilder : public DADRorEdarCalculator::SegmentVisitor {
public:
    explicit IndexBuilder(CSegmentIndex& index) : m_index(index) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { m_index.Enter(offset); }
    void EndSegment(SegmentNode* node, LONG) override { m_index.Enter(node->offset); }

private:
    CSegmentIndex& m_index;
    SegmentNode m_scratch;
};

class IndexMatcher : public DADRorEdarCalculator::SegmentVisitor {
public:
    IndexMatcher(const CSegmentIndex& index, CByteSource& newFile, CMatchRecorder& recorder)
        : m_index(index), m_repeats(newFile), m_recorder(recorder) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override {
        if (!RunOnRecordedCopy(offset)) Look(offset);
    }
    // consumed counts the segment's end too: its delimiter, or the read that found the end.
    void EndSegment(SegmentNode* node, LONG consumed) override {
        if (OnRecordedCopy(node->offset, consumed - 1)) return;
        LONG length;
        const LONG found = m_index.FindSegment(m_repeats, node->offset, consumed - 1, length);
        if (found >= 0) m_recorder.Record(found, node->offset, length);
    }

private:
    // A segment that lies with its delimiter inside a recorded match, where
    // the original holds the same bytes as a segment no other extends, is
    // found there, on the match's own diagonal: RecordMatch would drop it unseen.
    bool OnRecordedCopy(LONG probe, LONG length) {
        LONG delta;
        if (length == 0 || !m_recorder.CoveringDiagonal(probe, probe + length + 1, delta)) return false;
        return m_index.IsAloneAt(static_cast<LONG>(static_cast<DWORD>(probe) + static_cast<DWORD>(delta)));
    }

    // The same for a run, whose segment's end the scan has not reached yet:
    // the original tells where it lies.
    bool RunOnRecordedCopy(LONG probe) {
        LONG delta;
        if (!m_recorder.CoveringDiagonal(probe, probe + 1, delta)) return false;
        const LONG there = static_cast<LONG>(static_cast<DWORD>(probe) + static_cast<DWORD>(delta));
        if (!m_index.IsAloneAt(there)) return false;
        const LONG length = m_index.ContentLength(there);
        return m_recorder.CoveringDiagonal(probe, probe + length + 1, delta) &&
               static_cast<LONG>(static_cast<DWORD>(probe) + static_cast<DWORD>(delta)) == there;
    }

    void Look(LONG probe) {
        LONG length;
        const LONG found = m_index.FindLongestPrefix(m_repeats, probe, length);
        if (found >= 0) m_recorder.Record(found, probe, length);
    }
    const CSegmentIndex& m_index;
    CRepeats m_repeats;  // of the new file
    CMatchRecorder& m_recorder;
    SegmentNode m_scratch;
};
}  // namespace

void IndexSegments(CByteSource& original, int delimiter, DWORD& sum, CSegmentIndex& index,
                   const ProgressReport& progress) {
    IndexBuilder builder(index);
    ScanSegmentsOf(original, delimiter, sum, builder, progress);
    index.Finish();
}

std::vector<CMatchRecorder::Match> MatchSegments(const CSegmentIndex& index, CByteSource& original,
                                                 CByteSource& newFile, int delimiter, DWORD& sum,
                                                 const ProgressReport& progress) {
    CMatchRecorder recorder(original, newFile);
    IndexMatcher matcher(index, newFile, recorder);
    ScanSegmentsOf(newFile, delimiter, sum, matcher, progress);
    return recorder.Trim();
}

}  // namespace RorEdar
