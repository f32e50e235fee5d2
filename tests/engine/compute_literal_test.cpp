// The members that the fast path replaces (compute/literal/): the segment
// tree of pass 2 and the match list of pass 3, on inputs whose results can be
// told by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "engine/calculator.h"
#include "tests/engine/compute_support.h"

namespace {

// Writes each match as new offset, original offset and length, so "6:11+10 " means that 10 bytes
// at 6 in the new file equal those at 11 in the original. Every entry ends in a space, and an
// empty list gives an empty string.
std::string Matches(const MatchNode* m) {
    std::string out;
    for (; m; m = m->next)
        out += std::to_string(m->newOffset) + ":" + std::to_string(m->originalOffset) + "+" +
               std::to_string(m->length) + " ";
    return out;
}

class SegmentTreeTest : public ComputeTest {
protected:
    // Every shape case also checks that the build hands back the byte sum of its data, whatever
    // tree comes out.
    std::string Build(const Bytes& data, int delimiter = '\n') {
        DWORD sum = 0;
        const std::string shape = BuiltShape(data, delimiter, &sum);
        EXPECT_EQ(sum, ByteSum(data));
        return shape;
    }
};

// A shape is a node's offset followed by its left and right subtrees in brackets, with - for a
// missing child and no brackets for a leaf. Data that ends in the delimiter gets a last, empty
// segment at its own size: "AB\n" gives node 3, left of node 0. In the XY cases the run at 2 is
// the root, XY at 0 sorts below Z, and the empty segment at 15 or 13 sorts below both.
TEST_F(SegmentTreeTest, ShapesByEntryOrder) {
    Bytes runAtEnd = Bytes("AB\n") + Repeat(12, 'Z');
    const struct {
        Bytes data;
        std::string shape;
    } cases[] = {
        {"", "0"},
        {"AB\nAB\nC", "0(-,6)"},                          // the second AB\n is a duplicate
        {"AB\n", "0(3,-)"},                               // the empty segment sorts first
        {"XY" + Repeat(12, 'Z') + "\n", "2(0(15,-),-)"},  // the run node enters first
        {"XY" + Repeat(9, 'Z') + "\n", "0(12,-)"},        // 9 equal bytes are no run
        {"XY" + Repeat(10, 'Z') + "\n", "2(0(13,-),-)"},
        {runAtEnd, "0(-,3)"},                 // a run at the end of the file is never closed
        {Repeat(12, 'Z') + "\n", "0(13,-)"},  // the segment equals its run node
    };
    for (const auto& c : cases) EXPECT_EQ(Build(c.data), c.shape) << c.data;
}

TEST_F(SegmentTreeTest, CompareTreatsTheEndOfDataAsADelimiter) {
    CFile* f = Stream("f", "AB\nAB");
    SegmentNode* a = m_engine.GetSegmentNode();
    SegmentNode* b = m_engine.GetSegmentNode();
    const Bytes keyA = "AB\n???", keyB = "AB\n???";
    std::copy(keyA.begin(), keyA.end(), a->key);
    std::copy(keyB.begin(), keyB.end(), b->key);
    // Segment b is the "AB" that runs into the end of the file, while a ends at a delimiter. They
    // compare equal, and the common length of 2 leaves the delimiter out.
    b->offset = 3;
    int common = -1;
    EXPECT_EQ(m_engine.CompareSegments(a, f, b, f, '\n', common), 0);
    EXPECT_EQ(common, 2);

    // Long segments: compared beyond their keys, block by block.
    Bytes longA = Repeat(300, 'q') + "a\n", longB = Repeat(300, 'q') + "b\n";
    CFile* g = Stream("g", longA + longB);
    // Both keys hold the same six bytes, so they can't decide the order. The first difference is
    // at byte 300, a against b, and swapping the arguments must flip the sign.
    std::fill(a->key, a->key + 6, 'q');
    std::fill(b->key, b->key + 6, 'q');
    a->offset = 0;
    b->offset = static_cast<LONG>(longA.size());
    EXPECT_EQ(m_engine.CompareSegments(a, g, b, g, '\n', common), -1);
    EXPECT_EQ(common, 300);
    EXPECT_EQ(m_engine.CompareSegments(b, g, a, g, '\n', common), 1);
    // These nodes never entered a tree, so FreeSegmentTree can't reach them and the test deletes
    // them itself.
    delete a;
    delete b;
}

TEST_F(SegmentTreeTest, SearchKeepsTheFirstNodeWithTheMostCommonBytes) {
    CFile* tree = Stream("tree", "ABC\nAB\n");
    SegmentNode* root = nullptr;
    for (LONG offset : {0, 4}) {
        SegmentNode* node = m_engine.GetSegmentNode();
        node->offset = offset;
        // The key repeats the segment's first bytes from the stream, padded to six.
        const Bytes key = offset == 0 ? "ABC\n??" : "AB\n???";
        std::copy(key.begin(), key.end(), node->key);
        m_engine.InsertSegment(root, tree, '\n', node);
    }
    // AB is a prefix of ABC and sorts before it, so the second node goes to the left.
    ASSERT_EQ(Shape(root), "0(4,-)");
    SegmentNode probe;
    std::copy_n("AB\n???", 6, probe.key);
    SegmentNode* best = nullptr;
    int length = -1;
    m_engine.FindLongestPrefix(root, best, tree, &probe, Stream("probe", "AB\n"), '\n', length);
    // The probe shares two bytes with the root ABC and two with the node AB. The tie stays with
    // the root, which is met first, although the other segment is equal to the probe.
    EXPECT_EQ(best, root);
    EXPECT_EQ(length, 2);

    // best still points to the root from the search above, so this also shows that a search
    // without any common byte resets both results.
    std::copy_n("Z\n????", 6, probe.key);
    m_engine.FindLongestPrefix(root, best, tree, &probe, Stream("probe2", "Z\n"), '\n', length);
    EXPECT_EQ(best, nullptr);
    EXPECT_EQ(length, 0);
    m_engine.FreeSegmentTree(root);
}

// The data is 80 segments of 30 bytes, 2400 in all. Both reports fall on segment starts: 1050 is
// 35 segments and 2100 is 70. The letters repeat after 20 segments, so progress goes on through
// duplicates.
TEST_F(SegmentTreeTest, ProgressAtSegmentStarts) {
    Bytes data;
    for (int i = 0; i < 80; ++i) data += Repeat(29, static_cast<char>('a' + i % 20)) + "\n";
    DWORD sum = 0;
    m_engine.FreeSegmentTree(m_engine.BuildSegmentTree(Stream("f", data), '\n', sum));
    EXPECT_EQ(m_log, (std::vector<std::string>{"start 0 2400 Pass 2 of 3:", "progress 1050", "progress 2100", "end"}));
}

class MatcherTest : public ComputeTest {
protected:
    // Runs pass 2 on the original and pass 3 on the new file, then returns the match list as text.
    // The text is made before the list is freed.
    std::string Match(const Bytes& original, const Bytes& newFile, int delimiter) {
        CFile* o = Stream("o" + std::to_string(m_streams.size()), original);
        CFile* n = Stream("n" + std::to_string(m_streams.size()), newFile);
        DWORD sum = 0;
        SegmentNode* root = m_engine.BuildSegmentTree(o, delimiter, sum);
        // Cleared so that the original's sum can't reach the check on the new file's sum.
        sum = 0;
        MatchNode* list = m_engine.MatchNewFile(root, o, n, delimiter, sum);
        EXPECT_EQ(sum, ByteSum(newFile));
        std::string text = Matches(list);
        m_engine.FreeMatchList(list);
        m_engine.FreeSegmentTree(root);
        return text;
    }
};

// With delimiter 0, which none of these texts contain, a file isn't split at line ends. In
// "overlap trimmed", ijklmn matches at new 9, original 14, and grows back over "gh\n" to 6 and 11,
// so the first match shrinks from 9 bytes to 6. In "overlap dropped" it grows back six bytes to
// new 3, which would leave the first match only 3.
TEST_F(MatcherTest, MatchLists) {
    const Bytes text = "the quick brown fox jumps over it";
    const struct {
        const char* name;
        Bytes original, newFile;
        int delimiter;
        std::string matches;
    } cases[] = {
        {"equal files: one match", text, text, 0, "0:0+33 "},
        {"original too short", "abcde", "abcde", 0, ""},
        {"new too short", text, "the q", 0, ""},
        {"nothing shared", "abcdefghij", "ABCDEFGHIJ", 0, ""},
        {"segments swapped", "aaaa1bbbbbb\ncccc2dddddd\n", "cccc2dddddd\naaaa1bbbbbb\n", '\n', "0:12+12 12:0+12 "},
        {"a segment that starts with new bytes is not found", "aaaa1bbbbbb\n", "XYaaaa1bbbbbb\n", '\n', ""},
        // The second match grows backwards over the first on another diagonal:
        // trimming cuts the first back to where the second begins ...
        {"overlap trimmed", "abcdefgh\nzzgh\nijklmn\n", "abcdefgh\nijklmn\n", '\n', "0:0+6 6:11+10 "},
        // ... and drops it when fewer than 6 bytes remain.
        {"overlap dropped", "abcdefgh\nzdefgh\nijklmn\n", "abcdefgh\nijklmn\n", '\n', "3:10+13 "},
    };
    for (const auto& c : cases) EXPECT_EQ(Match(c.original, c.newFile, c.delimiter), c.matches) << c.name;
}

TEST_F(MatcherTest, RecordMatchDropsKnownDiagonalsAndContainedCandidates) {
    CFile* o = Stream("o", "0123456789abcdefghij");
    CFile* n = Stream("n", "0123456789abcdefghij");
    SegmentNode found, probe;
    MatchNode* list = nullptr;
    // The list is kept between calls, so the later candidates are judged against the 20-byte match
    // that the first one leaves. The third has offsets 10 apart, and its neighbours differ on both
    // sides (c against 2, e against 4), so it can't grow.
    auto record = [&](LONG originalOffset, LONG newOffset, int length) {
        found.offset = originalOffset;
        probe.offset = newOffset;
        m_engine.RecordMatch(&found, o, &probe, n, length, list);
        return Matches(list);
    };
    EXPECT_EQ(record(4, 4, 2), "0:0+20 ");    // extended both ways
    EXPECT_EQ(record(10, 10, 1), "0:0+20 ");  // same diagonal
    EXPECT_EQ(record(13, 3, 1), "0:0+20 ");   // another diagonal: extends to 1 byte, dropped
    m_engine.FreeMatchList(list);
}

// Entries are new offset, original offset and length. The middle match keeps 12 - 7 = 5 bytes,
// below the minimum of 6. The first match is not restored when its successor goes, so new bytes 7
// to 11 end up in no match.
TEST_F(MatcherTest, TrimClipsAgainstTheCurrentSuccessor) {
    MatchNode* list = MatchList({{0, 0, 10}, {7, 0, 10}, {12, 0, 20}});
    m_engine.TrimMatches(list);
    // 0+10 is clipped to 7 by 7+10, which is clipped to 5 and dropped.
    EXPECT_EQ(Matches(list), "0:0+7 12:0+20 ");
    m_engine.FreeMatchList(list);
}

}  // namespace
