/*
 * Computes a patch in three passes over data held in memory. ChooseDelimiter picks the byte value
 * that cuts files into segments, BuildTree sorts the original's segments and long runs into a
 * binary tree, and MatchNewFile looks up those of the new file and keeps a list of matches.
 * ComputeDiff runs the passes in that order and writes copies for the matches and inserts for the
 * bytes between them. Both files must be scanned with the same delimiter, and the order of
 * insertion and of lookup decides which of several equal matches wins.
 */
#include "tests/reference/reference_diff.h"

#include <algorithm>
#include <cmath>

namespace Reference {
namespace {

// Shorter runs of one byte value get no entry or lookup of their own.
const int MinRun = 10;
// Applied twice: when a match is recorded and again after overlaps are trimmed.
const int MinMatch = 6;

// Byte i of a segment starting at offset, or the delimiter past its end:
// the end of the data acts as a delimiter.
int SegmentByte(const Bytes& file, std::int64_t offset, std::int64_t i, int d) {
    std::int64_t at = offset + i;
    return at < static_cast<std::int64_t>(file.size()) ? static_cast<unsigned char>(file[at]) : d;
}

// Lexicographic order of segments, the end before every byte value.
int Compare(const Bytes& fa, std::int32_t a, const Bytes& fb, std::int32_t b, int d, int& common) {
    common = 0;
    for (std::int64_t i = 0;; ++i) {
        int x = SegmentByte(fa, a, i, d);
        int y = SegmentByte(fb, b, i, d);
        if (x == d && y == d) return 0;
        if (x == d) return -1;
        if (y == d) return 1;
        if (x != y) return x < y ? -1 : 1;
        ++common;
    }
}

void Insert(std::vector<TreeNode>& tree, const Bytes& original, int d, std::int32_t offset) {
    if (tree.empty()) {
        tree.push_back({offset});
        return;
    }
    int p = 0;
    for (;;) {
        int common;
        int rc = Compare(original, offset, original, tree[p].offset, d, common);
        // An equal segment is already present, so the tree keeps the earliest offset of each
        // content.
        if (rc == 0) return;
        int& child = rc < 0 ? tree[p].less : tree[p].greater;
        if (child < 0) {
            // child refers into the vector, so it must be set before push_back, which may move the
            // nodes. The size before the push is the new node's index.
            child = static_cast<int>(tree.size());
            tree.push_back({offset});
            return;
        }
        p = child;
    }
}

// Calls onRun(offset) for every closed run and onSegment(offset, length) for
// every segment, in the order passes 2 and 3 meet them.
template <class OnRun, class OnSegment>
void Scan(const Bytes& file, int d, OnRun onRun, OnSegment onSegment) {
    std::int64_t n = static_cast<std::int64_t>(file.size());
    std::int64_t pos = 0;
    for (;;) {
        std::int64_t i = 0;
        std::int64_t run = 0;
        int c = -1;
        bool end = false;
        for (;;) {
            int prev = c;
            // The data ends here without a call to onRun, so a run that reaches the end of the
            // file is not reported as a run.
            if (pos + i >= n) {
                end = true;
                ++i;
                break;
            }
            int b = static_cast<unsigned char>(file[pos + i]);
            if (b == prev) {
                ++run;
            } else {
                // A run is closed by the first different byte. For "x", twelve "a" and "b", the
                // "b" is at i = 13 with run = 12, so the run starts at offset 1.
                if (run >= MinRun) onRun(static_cast<std::int32_t>(pos + i - run));
                run = 1;
            }
            c = b;
            ++i;
            if (c == d) break;
        }
        // Called after the runs inside the segment. Data that is empty or ends with the delimiter
        // still yields a last, empty segment at offset n.
        onSegment(static_cast<std::int32_t>(pos));
        pos += i;
        if (end) break;
    }
}

// Grows the match forward and then backward, across delimiters too. Each step back lowers both
// offsets and lengthens the match, so its end stays put.
void Extend(const Bytes& original, const Bytes& newFile, std::int64_t& o, std::int64_t& n, std::int64_t& length) {
    while (o + length < static_cast<std::int64_t>(original.size()) &&
           n + length < static_cast<std::int64_t>(newFile.size()) && original[o + length] == newFile[n + length])
        ++length;
    while (o > 0 && n > 0 && original[o - 1] == newFile[n - 1]) {
        --o;
        --n;
        ++length;
    }
}

struct ListNode {
    Match match;
    std::int32_t delta;
};

// Keeps the list ordered by newOffset with no match inside another. Partial overlaps are allowed
// and are cut later by MatchNewFile.
void Record(std::vector<ListNode>& list, const Bytes& original, const Bytes& newFile, std::int32_t found,
            std::int32_t probe, int common) {
    std::int64_t o = found;
    std::int64_t n = probe;
    std::int32_t delta = found - probe;
    for (const ListNode& m : list) {
        if (m.match.newOffset > n) break;
        // The probe lies within a match along the same delta, and extending it would only find
        // that match again.
        if (m.match.newOffset + m.match.length >= n && m.delta == delta) return;
    }
    std::int64_t length = common;
    Extend(original, newFile, o, n, length);
    if (length < MinMatch) return;
    // Extend may have moved n back, so the list is walked anew: a match that lies wholly inside a
    // stored one adds nothing.
    for (const ListNode& m : list) {
        if (m.match.newOffset > n) break;
        if (m.match.newOffset + m.match.length >= n + length) return;
    }
    std::vector<ListNode> kept;
    // Drops the stored matches that the new one covers entirely.
    for (const ListNode& m : list)
        if (!(n <= m.match.newOffset && m.match.newOffset + m.match.length <= n + length)) kept.push_back(m);
    auto at = std::find_if(kept.begin(), kept.end(), [&](const ListNode& m) { return m.match.newOffset >= n; });
    kept.insert(at, ListNode{{static_cast<std::int32_t>(length), static_cast<std::uint32_t>(o),
                              static_cast<std::int32_t>(n)},
                             delta});
    list = kept;
}

void PutBigEndian(Bytes& out, std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

// Takes lengths from 1 to 1052688; the tag plus 0, 1 or 2 tells how many length bytes follow. Each
// form starts counting where the shorter one ends: with tag 0, 16 gives F0, 17 gives 01 00 and
// 4113 gives 02 00 00.
void PutHead(Bytes& out, int tag, std::int64_t length) {
    if (length <= 16) {
        out += static_cast<char>(((length - 1) << 4) | tag);
    } else if (length <= 4112) {
        std::int64_t v = length - 17;
        out += static_cast<char>(((v / 256) << 4) | (tag + 1));
        out += static_cast<char>(v % 256);
    } else {
        std::int64_t v = length - 4113;
        out += static_cast<char>(((v / 65536) << 4) | (tag + 2));
        out += static_cast<char>((v / 256) % 256);
        out += static_cast<char>(v % 256);
    }
}

// 1052688 is the longest length PutHead can write: 15 * 65536 + 65535 + 4113.
std::int64_t Chunk(std::int64_t left) { return left <= 4112 ? left : std::min<std::int64_t>(left, 1052688); }

// The sum wraps at 32 bits.
std::uint32_t Sum(const Bytes& data) {
    std::uint32_t sum = 0;
    for (unsigned char c : data) sum += c;
    return sum;
}

}  // namespace

int ChooseDelimiter(const Bytes& original) {
    std::int64_t n = static_cast<std::int64_t>(original.size());
    std::uint32_t gapSum[256] = {};
    double squares[256] = {};
    double mean[256];
    double deviation[256];
    std::int64_t last[256];
    std::int64_t count[256] = {};
    std::fill(last, last + 256, -1);
    auto addGap = [&](int c, std::int64_t i) {
        std::uint32_t gap = static_cast<std::uint32_t>(i - last[c]);
        last[c] = i;
        gapSum[c] += gap;
        squares[c] += static_cast<double>(gap) * static_cast<double>(gap);
        count[c] += 1;
    };
    for (std::int64_t i = 0; i < n; ++i) addGap(static_cast<unsigned char>(original[i]), i);
    // Closes each value's last gap at n + 1, so count is at least 1 even for a value that does not
    // occur. The gaps of a value add up to n + 2: in 200 bytes, one that occurs four times has a
    // mean of 202 / 5 = 40.4.
    for (int c = 0; c < 256; ++c) addGap(c, n + 1);
    for (int c = 0; c < 256; ++c) {
        mean[c] = static_cast<double>(gapSum[c]) / static_cast<double>(count[c]);
        deviation[c] = std::sqrt(squares[c] / static_cast<double>(count[c]) - mean[c] * mean[c]);
    }
    int result = -1;
    // Widens the upper limit from 80 in steps of 50 up to 480 and stops at the first limit that
    // admits a value. The smallest deviation wins, and the lower byte value on a tie. Data of 80
    // bytes or fewer gives -1.
    for (double hi = 80.0; hi < 500.0 && static_cast<double>(n) > hi; hi += 50.0) {
        for (int c = 0; c < 256; ++c)
            if (20.0 <= mean[c] && mean[c] <= hi && (result == -1 || deviation[result] > deviation[c])) result = c;
        if (result != -1) break;
    }
    return result;
}

std::vector<TreeNode> BuildTree(const Bytes& original, int d) {
    std::vector<TreeNode> tree;
    Scan(
        original, d, [&](std::int32_t offset) { Insert(tree, original, d, offset); },
        [&](std::int32_t offset) { Insert(tree, original, d, offset); });
    return tree;
}

std::vector<Match> MatchNewFile(const std::vector<TreeNode>& tree, const Bytes& original, const Bytes& newFile, int d) {
    std::vector<ListNode> list;
    auto look = [&](std::int32_t probe) {
        int best = -1;
        int bestLength = 0;
        for (int p = tree.empty() ? -1 : 0; p >= 0;) {
            int common;
            // The probe comes first, as in Insert, so the sign leads down the same branches.
            int rc = Compare(newFile, probe, original, tree[p].offset, d, common);
            // Only a longer prefix replaces the best node, so on a tie the one nearer the root
            // stays.
            if (common > bestLength) {
                bestLength = common;
                best = p;
            }
            if (rc == 0) break;
            p = rc < 0 ? tree[p].less : tree[p].greater;
        }
        if (best >= 0) Record(list, original, newFile, tree[best].offset, probe, bestLength);
    };
    Scan(newFile, d, look, look);
    std::vector<Match> trimmed;
    for (size_t i = 0; i < list.size(); ++i) {
        Match m = list[i].match;
        // The later match keeps the shared bytes. A match of 10 at offset 0 followed by one at
        // offset 4 shrinks to 4, falls below MinMatch and is dropped; ComputeDiff then inserts
        // those bytes.
        if (i + 1 < list.size()) m.length = std::min(m.length, list[i + 1].match.newOffset - m.newOffset);
        if (m.length >= MinMatch) trimmed.push_back(m);
    }
    return trimmed;
}

Bytes ComputeDiff(const Bytes& original, const Bytes& newFile, const Bytes& signature) {
    Bytes out = signature;
    PutBigEndian(out, static_cast<std::uint32_t>(original.size()), 4);
    PutBigEndian(out, Sum(original), 4);
    PutBigEndian(out, static_cast<std::uint32_t>(newFile.size()), 4);
    PutBigEndian(out, Sum(newFile), 4);
    if (!newFile.empty()) {
        int d = ChooseDelimiter(original);
        // With no qualifying value, byte 0 serves as the delimiter.
        if (d < 0) d = 0;
        std::vector<Match> list = MatchNewFile(BuildTree(original, d), original, newFile, d);
        std::int64_t covered = 0;
        // Writes the new file's bytes from covered up to upTo as inserts, and nothing when the two
        // are equal, as with adjoining matches.
        auto insert = [&](std::int64_t upTo) {
            while (covered < upTo) {
                std::int64_t chunk = Chunk(upTo - covered);
                PutHead(out, 0, chunk);
                out += newFile.substr(covered, chunk);
                covered += chunk;
            }
        };
        for (const Match& m : list) {
            insert(m.newOffset);
            std::uint32_t o = m.originalOffset;
            for (std::int64_t left = m.length; left > 0;) {
                std::int64_t chunk = Chunk(left);
                // Chosen anew for each chunk, as o grows and may need more bytes. Copying 40 bytes
                // from 0x1234 takes width 2 and tag 3, and is written as 04 17 12 34.
                int width = o <= 0xFFFF ? 2 : o <= 0xFFFFFF ? 3 : 4;
                PutHead(out, 3 * (width - 1), chunk);
                PutBigEndian(out, o, width);
                o += static_cast<std::uint32_t>(chunk);
                covered += chunk;
                left -= chunk;
            }
        }
        // Inserts what follows the last match, or the whole file when there is none.
        insert(static_cast<std::int64_t>(newFile.size()));
    }
    out += "\x0F\x0F";
    return out;
}

}  // namespace Reference
