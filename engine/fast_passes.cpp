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
        : m_index(index), m_new(newFile), m_recorder(recorder) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { Look(offset); }
    // consumed counts the segment's end too: its delimiter, or the read that found the end.
    void EndSegment(SegmentNode* node, LONG consumed) override {
        LONG length;
        const LONG found = m_index.FindSegment(m_new, node->offset, consumed - 1, length);
        if (found >= 0) m_recorder.Record(found, node->offset, length);
    }

private:
    void Look(LONG probe) {
        LONG length;
        const LONG found = m_index.FindLongestPrefix(m_new, probe, length);
        if (found >= 0) m_recorder.Record(found, probe, length);
    }
    const CSegmentIndex& m_index;
    CByteSource& m_new;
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
