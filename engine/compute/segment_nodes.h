#pragma once
// The records of the reference computation, which the calculator's pass
// members take and return: segment nodes of the segment tree, match nodes of
// the match list, the gap statistics of pass 1; and what a scan of a file
// tells as it goes.
#include "platform/core/types.h"

// One segment (or run) of a file, as ordered in the segment tree.
struct SegmentNode {
    SegmentNode();
    ~SegmentNode();
    SegmentNode(const SegmentNode&) = delete;
    SegmentNode& operator=(const SegmentNode&) = delete;

    LONG offset = 0;
    BYTE* key;                       // SegmentKeyLength bytes, owned
    SegmentNode* greater = nullptr;  // also the free-list link
    SegmentNode* less = nullptr;
};

// One copy region found by pass 3.
struct MatchNode {
    LONG length = 0;
    DWORD originalOffset = 0;
    LONG newOffset = 0;
    LONG delta;                 // originalOffset - newOffset: the diagonal
    MatchNode* next = nullptr;  // also the free-list link
};

// Statistics of the gaps between successive occurrences of one byte value.
struct ByteGapStats {
    DWORD gapSum;
    double sumOfSquares;
    double mean;
    double stdDev;
    LONG lastPosition;
    LONG count;
};

namespace RorEdar {

// Receives what a scan of a file finds, in file order.
class SegmentVisitor {
public:
    virtual ~SegmentVisitor() = default;
    // The node whose offset and key the scan fills for the segment at offset.
    virtual SegmentNode* BeginSegment(LONG offset) = 0;
    // A run of at least MinRunLength bytes of value closed at offset.
    virtual void CloseRun(LONG offset, BYTE value) = 0;
    // The segment of node is complete; length bytes were consumed.
    virtual void EndSegment(SegmentNode* node, LONG length) = 0;
};

}  // namespace RorEdar
