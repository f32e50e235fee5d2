// Pass 2: the segment tree of the original file, ordered by segment content.
#include <algorithm>

#include "engine/calculator.h"
#include "engine/compute_internal.h"
#include "platform/file/file.h"

using namespace RorEdar;

namespace {
// A block of a segment beyond its key; the end of the data acts as a delimiter.
void ReadCompareBlock(CFile* stream, LONG position, int delimiter, BYTE block[CompareBlockSize + 1]) {
    // The seek comes first on each call, because both streams passed to CompareSegments may be the
    // same file, read by turns at two places.
    stream->Seek(position, CFile::begin);
    const UINT got = stream->Read(block, CompareBlockSize);
    // Bytes after this one keep whatever the buffer held, and the compare loop breaks here before
    // it reaches them. A read of 0 bytes puts the delimiter at block[0].
    if (got < static_cast<UINT>(CompareBlockSize)) block[got] = static_cast<BYTE>(delimiter);
}
}  // namespace

// The sign of the result orders a against b, and 0 means that both end after the same bytes;
// common counts the equal bytes before the deciding pair. With '|' as delimiter, the contents
// "ab|" and "abc" give common 2 and -1. The streams are read, and their positions moved, only when
// the whole keys agree.
int DADRorEdarCalculator::CompareSegments(SegmentNode* a, CFile* aStream, SegmentNode* b, CFile* bStream,
                                          int delimiter, int& common) {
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
    // Reached without a break, so x and y still hold the last equal pair of the keys and the files
    // must decide.
    if (i == SegmentKeyLength) {
        BYTE blockA[CompareBlockSize + 1];
        BYTE blockB[CompareBlockSize + 1];
        // The loop needs no end test: a block that runs past the end of its file gets a delimiter,
        // which stops it.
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

// Follows a single search path. That is enough because the neighbours of the probe in sort order
// lie on this path, and no other node shares more leading bytes than they do. best stays null when
// the tree is empty or no node met shares the first byte.
void DADRorEdarCalculator::FindLongestPrefix(SegmentNode* root, SegmentNode*& best, CFile* treeStream,
                                             SegmentNode* probe, CFile* probeStream, int delimiter,
                                             int& bestLength) {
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

// Takes over node, which is either linked in or handed to PutSegmentNode, so the caller must not
// use it afterwards. Its own less and greater links are not set here and must be null on entry.
// Nothing rebalances the tree, so its depth follows the order of entry.
void DADRorEdarCalculator::InsertSegment(SegmentNode*& root, CFile* treeStream, int delimiter,
                                         SegmentNode* node) {
    // Points at the link rather than the node, so that an empty root and an empty child link are
    // filled by the same store.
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
// Pass 2 enters every segment and every closed run into the tree.
class TreeBuilder : public DADRorEdarCalculator::SegmentVisitor {
public:
    TreeBuilder(DADRorEdarCalculator& engine, CFile* original, int delimiter)
        : m_engine(engine), m_original(original), m_delimiter(delimiter) {}
    // Key and offset must be filled in before EndSegment gets this node back, since InsertSegment
    // sorts by them.
    SegmentNode* BeginSegment(LONG) override { return m_engine.GetSegmentNode(); }
    void CloseRun(LONG offset, BYTE value) override {
        SegmentNode* node = m_engine.GetSegmentNode();
        // The key comes from the repeated value without reading the file; a comparison that gets
        // past it reads on from offset + SegmentKeyLength.
        std::fill(node->key, node->key + SegmentKeyLength, value);
        node->offset = offset;
        m_engine.InsertSegment(m_root, m_original, m_delimiter, node);
    }
    void EndSegment(SegmentNode* node, LONG) override {
        m_engine.InsertSegment(m_root, m_original, m_delimiter, node);
    }
    SegmentNode* m_root = nullptr;

private:
    DADRorEdarCalculator& m_engine;
    CFile* m_original;
    int m_delimiter;
};
}  // namespace

// Returns null if the scan enters nothing. The builder frees no nodes, so the tree outlives it.
SegmentNode* DADRorEdarCalculator::BuildSegmentTree(CFile* original, int delimiter, DWORD& sum) {
    OperationScope scope(*this);
    BeginPhase(0, static_cast<LONG>(original->GetLength()), "Pass 2 of 3:");
    TreeBuilder builder(*this, original, delimiter);
    // Comparisons made while inserting may seek in original, the stream the scan is also given, so
    // its position may change during a callback.
    ScanSegments(original, delimiter, sum, builder);
    FinishPhase();
    return builder.m_root;
}
