// Pass 3 as the engine's members do it: the new file's segments and runs
// looked up in the segment tree, grown into matches, kept in a list sorted by
// position in the new file (MatchNewFile, RecordMatch, ExtendMatch,
// TrimMatches). Kept as the reference that the fast path (passes/
// match_segments.cpp and the match recorder) is tested against; not on the
// compute path.
#include <algorithm>
#include <memory>
#include <new>

#include "engine/calculator.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/compute_steps.h"
#include "engine/compute/segment_nodes.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

using namespace RorEdar;

namespace {
std::unique_ptr<SegmentNode> NewProbe() {
    try {
        return std::make_unique<SegmentNode>();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

// Pass 3 looks every closed run and every segment up and records what it finds.
class TreeMatcher : public SegmentVisitor {
public:
    TreeMatcher(DADRorEdarCalculator& engine, SegmentNode* root, CFile* original, CFile* newFile, int delimiter)
        : m_engine(engine),
          m_root(root),
          m_original(original),
          m_new(newFile),
          m_delimiter(delimiter),
          m_segmentProbe(NewProbe()),
          m_runProbe(NewProbe()) {}
    SegmentNode* BeginSegment(LONG) override { return m_segmentProbe.get(); }
    void CloseRun(LONG offset, BYTE value) override {
        std::fill(m_runProbe->key, m_runProbe->key + SegmentKeyLength, value);
        m_runProbe->offset = offset;
        Look(m_runProbe.get());
    }
    void EndSegment(SegmentNode* node, LONG) override { Look(node); }
    MatchNode* m_list = nullptr;

private:
    void Look(SegmentNode* probe) {
        SegmentNode* best;
        int length;
        m_engine.FindLongestPrefix(m_root, best, m_original, probe, m_new, m_delimiter, length);
        if (best) m_engine.RecordMatch(best, m_original, probe, m_new, length, m_list);
    }

    DADRorEdarCalculator& m_engine;
    SegmentNode* m_root;
    CFile* m_original;
    CFile* m_new;
    int m_delimiter;
    std::unique_ptr<SegmentNode> m_segmentProbe;
    std::unique_ptr<SegmentNode> m_runProbe;
};
}  // namespace

MatchNode* DADRorEdarCalculator::MatchNewFile(SegmentNode* root, CFile* original, CFile* newFile, int delimiter,
                                              DWORD& sum) {
    OperationScope scope(*this);
    BeginPhase(Phase::Pass3, 0, static_cast<LONG>(newFile->GetLength()));
    TreeMatcher matcher(*this, root, original, newFile, delimiter);
    try {
        ScanSegments(*this, newFile, delimiter, sum, matcher);
    } catch (CException*) {
        FreeMatchList(matcher.m_list);
        throw;
    }
    TrimMatches(matcher.m_list);
    FinishPhase();
    return matcher.m_list;
}

void DADRorEdarCalculator::RecordMatch(SegmentNode* found, CFile* original, SegmentNode* probe, CFile* newFile,
                                       int length, MatchNode*& list) {
    DWORD o = static_cast<DWORD>(found->offset);
    LONG n = probe->offset;
    const LONG delta = DiagonalOf(o, n);
    // Begins inside or right at the end of a match on the same diagonal.
    for (MatchNode* m = list; m && m->newOffset <= n; m = m->next)
        if (m->newOffset + m->length >= n && m->delta == delta) return;
    ExtendMatch(o, original, n, newFile, length);
    if (length < MinMatchLength) return;
    // Lies within a recorded match, whatever its diagonal.
    for (MatchNode* m = list; m && m->newOffset <= n; m = m->next)
        if (m->newOffset + m->length >= n + length) return;
    for (MatchNode** link = &list; *link;) {
        MatchNode* m = *link;
        if (n <= m->newOffset && m->newOffset + m->length <= n + length) {
            *link = m->next;
            PutMatchNode(m);
        } else {
            link = &m->next;
        }
    }
    MatchNode* node = GetMatchNode();
    node->length = length;
    node->originalOffset = o;
    node->newOffset = n;
    node->delta = delta;
    MatchNode** link = &list;
    while (*link && (*link)->newOffset < n) link = &(*link)->next;
    node->next = *link;
    *link = node;
}

void DADRorEdarCalculator::ExtendMatch(DWORD& originalPosition, CFile* original, LONG& newPosition, CFile* newFile,
                                       int& length) {
    BYTE a[CompareBlockSize];
    BYTE b[CompareBlockSize];
    // Forward, up to the first difference or the end of either file.
    for (LONG po = static_cast<LONG>(originalPosition) + length, pn = newPosition + length;;) {
        original->Seek(po, CFile::begin);
        const UINT gotA = original->Read(a, CompareBlockSize);
        newFile->Seek(pn, CFile::begin);
        const UINT gotB = gotA ? newFile->Read(b, gotA) : 0;
        po += static_cast<LONG>(gotB);
        pn += static_cast<LONG>(gotB);
        UINT equal = 0;
        while (equal < gotB && a[equal] == b[equal]) ++equal;
        length += static_cast<int>(equal);
        if (gotB != static_cast<UINT>(CompareBlockSize) || equal != gotB) break;
    }
    // Backward, down to the first difference or the start of either file.
    for (bool differs = false; !differs && originalPosition > 0 && newPosition > 0;) {
        const LONG k = std::min<LONG>({CompareBlockSize, static_cast<LONG>(originalPosition), newPosition});
        originalPosition -= static_cast<DWORD>(k);
        newPosition -= k;
        original->Seek(static_cast<LONG>(originalPosition), CFile::begin);
        const UINT gotA = original->Read(a, static_cast<UINT>(k));
        newFile->Seek(newPosition, CFile::begin);
        const UINT gotB = newFile->Read(b, static_cast<UINT>(k));
        LONG equal = 0;
        // Bytes a read did not deliver count as different.
        while (equal < k && static_cast<UINT>(k - 1 - equal) < std::min(gotA, gotB) &&
               a[k - 1 - equal] == b[k - 1 - equal])
            ++equal;
        length += static_cast<int>(equal);
        originalPosition += static_cast<DWORD>(k - equal);
        newPosition += k - equal;
        differs = equal < k;
    }
}

void DADRorEdarCalculator::TrimMatches(MatchNode*& list) {
    for (MatchNode** link = &list; *link;) {
        MatchNode* m = *link;
        // Clipped against the successor it has now, even if that one is dropped next.
        if (m->next && m->length > m->next->newOffset - m->newOffset) m->length = m->next->newOffset - m->newOffset;
        if (m->length < MinMatchLength) {
            *link = m->next;
            PutMatchNode(m);
        } else {
            link = &m->next;
        }
    }
}
