#pragma once
// A slow, literal transcription of how a patch is computed, on bytes in
// memory: an unbalanced tree built by insertion and a match list walked from
// its head. The engine's patches are compared with it byte for byte.
#include <cstdint>
#include <string>
#include <vector>

namespace Reference {

using Bytes = std::string;

struct Match {
    std::int32_t length;
    std::uint32_t originalOffset;
    std::int32_t newOffset;
};

// Pass 1: the delimiter, -1 when no value qualifies.
int ChooseDelimiter(const Bytes& original);

// A node of the tree: an offset into the original; children by index (-1: none).
struct TreeNode {
    std::int32_t offset;
    int less = -1;
    int greater = -1;
};

// Pass 2: nodes in entry order; node 0 is the root.
std::vector<TreeNode> BuildTree(const Bytes& original, int delimiter);

// Pass 3: the finished (trimmed) match list.
std::vector<Match> MatchNewFile(const std::vector<TreeNode>& tree, const Bytes& original, const Bytes& newFile,
                                int delimiter);

// The whole patch: signature, totals, operations, the two end bytes.
Bytes ComputeDiff(const Bytes& original, const Bytes& newFile, const Bytes& signature = "RorEdar0001");

}  // namespace Reference
