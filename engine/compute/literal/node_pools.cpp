// The calculator's pools of segment and match nodes, which the reference
// passes take nodes from and put them back into.
#include "engine/calculator.h"
#include "engine/compute/segment_nodes.h"
#include "engine/format/format.h"
#include "platform/core/exception.h"

SegmentNode::SegmentNode() : key(new BYTE[RorEdar::SegmentKeyLength]) {}
SegmentNode::~SegmentNode() { delete[] key; }

SegmentNode* DADRorEdarCalculator::GetSegmentNode() {
    SegmentNode* node = segmentFreeList;
    if (node) segmentFreeList = node->greater;
    else node = AfxNew<SegmentNode>();
    node->offset = 0;
    node->greater = nullptr;
    node->less = nullptr;
    return node;
}

void DADRorEdarCalculator::PutSegmentNode(SegmentNode* node) {
    node->greater = segmentFreeList;
    segmentFreeList = node;
}

void DADRorEdarCalculator::FreeSegmentTree(SegmentNode* root) {
    // Iterative: an unbalanced tree can be a chain of millions of nodes.
    // Rotating each left child up turns the tree into a list along `greater`.
    SegmentNode* node = root;
    while (node) {
        if (SegmentNode* left = node->less) {
            node->less = left->greater;
            left->greater = node;
            node = left;
        } else {
            SegmentNode* next = node->greater;
            delete node;
            node = next;
        }
    }
}

MatchNode* DADRorEdarCalculator::GetMatchNode() {
    MatchNode* node = matchFreeList;
    if (node) matchFreeList = node->next;
    else node = AfxNew<MatchNode>();
    node->length = 0;
    node->originalOffset = 0;
    node->newOffset = 0;
    node->next = nullptr;
    return node;
}

void DADRorEdarCalculator::PutMatchNode(MatchNode* node) {
    node->next = matchFreeList;
    matchFreeList = node;
}

void DADRorEdarCalculator::FreeMatchList(MatchNode* first) {
    while (first) {
        MatchNode* next = first->next;
        delete first;
        first = next;
    }
}
