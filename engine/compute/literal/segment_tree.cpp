// Pass 2 as the engine's members do it: the segment tree of the original
// file, ordered by segment content (CompareSegments, FindLongestPrefix,
// InsertSegment, BuildSegmentTree). Kept as the reference that the fast path
// (passes/index_segments.cpp and the segment index) is tested against; not
// on the compute path. BuildSegmentTree gives the tree that insertion would,
// built from the segment index in one pass.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "engine/calculator.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/index/segment_index.h"
#include "engine/compute/passes/fast_passes.h"
#include "engine/compute/segment_nodes.h"
#include "platform/file/file.h"

using namespace RorEdar;

namespace {
// A block of a segment beyond its key; the end of the data acts as a delimiter.
void ReadCompareBlock(CFile* stream, LONG position, int delimiter, BYTE block[CompareBlockSize + 1]) {
    stream->Seek(position, CFile::begin);
    const UINT got = stream->Read(block, CompareBlockSize);
    if (got < static_cast<UINT>(CompareBlockSize)) block[got] = static_cast<BYTE>(delimiter);
}
}  // namespace

int DADRorEdarCalculator::CompareSegments(SegmentNode* a, CFile* aStream, SegmentNode* b, CFile* bStream, int delimiter,
                                          int& common) {
    common = 0;
    int x = 0;
    int y = 0;
    int i = 0;
    for (; i < SegmentKeyLength; ++i) {
        x = a->key[i];
        y = b->key[i];
        if (x != y || x == delimiter) break;
        ++common;
    }
    if (i == SegmentKeyLength) {
        BYTE blockA[CompareBlockSize + 1];
        BYTE blockB[CompareBlockSize + 1];
        for (LONG pA = a->offset + SegmentKeyLength, pB = b->offset + SegmentKeyLength;;
             pA += CompareBlockSize, pB += CompareBlockSize) {
            ReadCompareBlock(aStream, pA, delimiter, blockA);
            ReadCompareBlock(bStream, pB, delimiter, blockB);
            int j = 0;
            for (; j < CompareBlockSize; ++j) {
                x = blockA[j];
                y = blockB[j];
                if (x != y || x == delimiter) break;
                ++common;
            }
            if (j < CompareBlockSize) break;
        }
    }
    // The end of a segment sorts before every byte value.
    if (x == delimiter) return y == delimiter ? 0 : -1;
    if (y == delimiter) return 1;
    return x < y ? -1 : 1;
}

void DADRorEdarCalculator::FindLongestPrefix(SegmentNode* root, SegmentNode*& best, CFile* treeStream,
                                             SegmentNode* probe, CFile* probeStream, int delimiter, int& bestLength) {
    best = nullptr;
    bestLength = 0;
    for (SegmentNode* p = root; p;) {
        int common;
        const int rc = CompareSegments(probe, probeStream, p, treeStream, delimiter, common);
        if (common > bestLength) {  // the first node met with the most common bytes stays
            bestLength = common;
            best = p;
        }
        if (rc == 0) break;
        p = rc < 0 ? p->less : p->greater;
    }
}

void DADRorEdarCalculator::InsertSegment(SegmentNode*& root, CFile* treeStream, int delimiter, SegmentNode* node) {
    SegmentNode** place = &root;
    while (SegmentNode* p = *place) {
        int common;
        const int rc = CompareSegments(node, treeStream, p, treeStream, delimiter, common);
        if (rc == 0) {  // the node entered first stands for both
            PutSegmentNode(node);
            return;
        }
        place = rc < 0 ? &p->less : &p->greater;
    }
    *place = node;
}

namespace {
// The key of a node: the segment's first bytes, up to and including its end.
void FillKey(ByteSource& bytes, int delimiter, SegmentNode* node) {
    LONG available;
    const BYTE* p = bytes.Span(node->offset, available);
    for (LONG i = 0; i < SegmentKeyLength; ++i) {
        node->key[i] = i < available ? p[i] : static_cast<BYTE>(delimiter);
        if (node->key[i] == delimiter) break;
    }
}
}  // namespace

// A tree built by insertion has each node entered after its ancestors: it is
// the Cartesian tree of the sorted distinct segments by order of entry, which
// a stack builds in one pass.
SegmentNode* DADRorEdarCalculator::BuildSegmentTree(CFile* original, int delimiter, DWORD& sum) {
    OperationScope scope(*this);
    BeginPhase(Phase::Pass2, 0, static_cast<LONG>(original->GetLength()));
    std::unique_ptr<ByteSource> bytes;
    std::unique_ptr<SegmentIndex> index;
    std::vector<SegmentNode*> nodes;
    std::vector<size_t> stack;  // the right spine, ranks rising
    try {
        bytes = std::make_unique<ByteSource>(original, true);
        SegmentIndexBuilder builder(*bytes, delimiter);
        index = IndexSegments(*bytes, delimiter, sum, builder, [this](LONG position) {
            if (!Progress(position)) Report(FailureKind::Cancelled, MsgAborting);
        });
        nodes.reserve(index->Count());
        stack.reserve(index->Count());
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    try {
        for (size_t i = 0; i < index->Count(); ++i) {
            nodes.push_back(GetSegmentNode());
            nodes.back()->offset = index->Offset(i);
            FillKey(*bytes, delimiter, nodes.back());
        }
        // The last segment, when a duplicate, went back to the pool.
        if (index->LastEntryWasDuplicate()) PutSegmentNode(GetSegmentNode());
    } catch (CException*) {
        for (SegmentNode* node : nodes) delete node;
        throw;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        SegmentNode* lastPopped = nullptr;
        while (!stack.empty() && index->EntryRank(stack.back()) > index->EntryRank(i)) {
            lastPopped = nodes[stack.back()];
            stack.pop_back();
        }
        nodes[i]->less = lastPopped;
        if (!stack.empty()) nodes[stack.back()]->greater = nodes[i];
        stack.push_back(i);
    }
    FinishPhase();
    return stack.empty() ? nullptr : nodes[stack.front()];
}
