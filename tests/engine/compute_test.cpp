// The passes of computing a patch, the emitter and the driver, on the small
// inputs whose results can be told by hand.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/calculator.h"
#include "engine/compute/byte_source.h"
#include "engine/compute/compute_internal.h"
#include "engine/compute/index/range_minimum.h"
#include "engine/format/header.h"
#include "platform/memory/first_touch.h"
#include "tests/engine/compute_support.h"

namespace {

Bytes Repeat(int count, char c) { return Bytes(static_cast<size_t>(count), c); }

// Writes each match as newOffset:originalOffset+length followed by a space, so an expected string
// ends in a space too and an empty list gives "".
std::string Matches(const MatchNode* m) {
    std::string out;
    for (; m; m = m->next)
        out += std::to_string(m->newOffset) + ":" + std::to_string(m->originalOffset) + "+" +
               std::to_string(m->length) + " ";
    return out;
}

// The 198-byte file: 0x0A every 20 bytes among spaces.
Bytes EvenLines() {
    Bytes data = Repeat(198, ' ');
    // The last of the nine newlines is at 179. With the gaps measured from -1 and up to N + 1 =
    // 199, that makes ten gaps of exactly 20 and a deviation of 0.
    for (int i = 19; i < 180; i += 20) data[i] = '\n';
    return data;
}

// 1000 bytes in which one value occurs 9 times (mean gap 100.2) and the
// others are either frequent or absent.
Bytes SparseValue() {
    Bytes data;
    for (int i = 0; i < 1000; ++i) data += (i % 2) ? 'a' : 'b';
    // The replaced positions are even, so they all come out of the 'b's. The gaps of 'X' are 101,
    // eight times 100, and 101, which is 1002 in all and 100.2 on average.
    for (int i = 100; i <= 900; i += 100) data[i] = 'X';
    return data;
}

class DelimiterTest : public ComputeTest {
protected:
    // The statistics of data counted from the stream and counted in memory
    // in stretches, bit for bit.
    void ExpectSameInMemory(const Bytes& data, const ByteGapStats (&fromStream)[256]) {
        // The number of streams goes into the name because earlier streams stay open for the whole
        // test, and writing to the same name again would change a file still being read.
        ByteSource bytes(Stream("whole" + std::to_string(m_streams.size()), data), true);
        ByteGapStats inMemory[256];
        RorEdar::GatherGapStatsOf(bytes, inMemory);
        for (int c = 0; c < 256; ++c) {
            EXPECT_EQ(inMemory[c].count, fromStream[c].count) << c;
            EXPECT_EQ(inMemory[c].gapSum, fromStream[c].gapSum) << c;
            EXPECT_EQ(inMemory[c].lastPosition, fromStream[c].lastPosition) << c;
            // The doubles are compared by their bits, so a difference in the last place fails, and
            // two NaNs of the same pattern would still count as equal.
            for (auto field : {&ByteGapStats::sumOfSquares, &ByteGapStats::mean, &ByteGapStats::stdDev})
                EXPECT_EQ(std::bit_cast<std::uint64_t>(inMemory[c].*field),
                          std::bit_cast<std::uint64_t>(fromStream[c].*field))
                    << c;
        }
    }
};

// A value's mean gap is (N + 2) / (occurrences + 1). The newlines of the 198-byte file give 200 /
// 10 = 20.0, exactly the lower bound passed in. Those of the 80-byte file give 82 / 4 = 20.5,
// which lies between the bounds as well, yet -1 is expected there: so short a file gets no
// delimiter whatever its gaps.
TEST_F(DelimiterTest, ChoosesByMeanGapAndDeviation) {
    Bytes tie = Repeat(200, 'a');
    for (int i = 0; i < 200; i += 25) tie[i] = 'Q', tie[i + 1] = 'P';  // P and Q: equal gaps
    const struct {
        const char* name;
        Bytes data;
        int expected;
    } cases[] = {
        {"empty", "", -1},
        {"80 bytes: no window", Bytes(80, 'a').replace(19, 1, "\n").replace(39, 1, "\n").replace(59, 1, "\n"), -1},
        {"198 bytes, lower bound inclusive", EvenLines(), '\n'},
        {"1000 bytes, second window", SparseValue(), 'X'},
        {"equal deviations: lower value", tie, 'P'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_engine.ChooseDelimiter(Stream("f", c.data), 20.0, 80.0), c.expected) << c.name;
    }
}

// A count is one more than the occurrences because the gap from the last occurrence to N + 1 is
// counted too: nine newlines give 10.
TEST_F(DelimiterTest, GapStatisticsAndProgress) {
    ByteGapStats stats[256];
    m_engine.GatherGapStats(Stream("f", EvenLines()), stats);
    EXPECT_EQ(stats[int{'\n'}].count, 10);
    EXPECT_EQ(stats[int{'\n'}].mean, 20.0);
    EXPECT_EQ(stats[int{'\n'}].stdDev, 0.0);
    EXPECT_EQ(stats[int{'A'}].mean, 200.0);  // absent: N + 2
    // The gaps of one value join end to end from -1 to N + 1, so their sum is N + 2 = 200 however
    // often the value occurs.
    EXPECT_EQ(stats[int{' '}].gapSum, 200u);

    // Drops whatever was logged so far, so that the list below holds the reports of
    // ChooseDelimiter alone.
    m_log.clear();
    EXPECT_EQ(m_engine.ChooseDelimiter(Stream("g", Repeat(4096, 'a')), 20.0, 80.0), -1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"start 0 4096 Pass 1 of 3:", "progress 0", "progress 4096", "end"}));
}

TEST_F(DelimiterTest, SquareSumsPastExactDoublesRoundAsAddedInOrder) {
    // Past 2^53 a double sum of squared gaps depends on the order of the
    // additions: rare values in a file of 100 MB, one with a gap whose square
    // rounds and then gaps of 1 that round away or not.
    Bytes data(100'000'000, 'a');
    // Sets every seventh byte, so that two frequent values fill the file around the rare ones.
    for (size_t i = 1; i < data.size(); i += 7) data[i] = 'b';
    data[1000] = 'X';
    // The start leaves 1 when divided by 3, so the steps alternate 2, 1, 2, 1. The gap before them
    // is 94,949,001, whose square lies just above 2^53, where doubles are 2 apart. Adding 2 * 2
    // there is exact, while adding 1 * 1 falls halfway between two doubles and is rounded to the
    // even one.
    for (size_t i = 94'950'001; i < 94'950'100; i += 1 + i % 3) data[i] = 'X';
    data[50'000'000] = 'Y';
    data[99'999'990] = 'Y';

    // Every gap added to a double in order, the closing one to N + 1 included.
    double squares[256] = {};
    // The same sums in integers, which do not round: even the square of the longest possible gap,
    // about 10^16, fits in 64 bits.
    std::uint64_t exact[256] = {};
    std::int64_t last[256];
    // Starting from -1 gives a value at position 0 a first gap of 1 instead of 0.
    std::fill(std::begin(last), std::end(last), -1);
    auto add = [&](int c, std::int64_t at) {
        const std::uint64_t gap = static_cast<std::uint64_t>(at - last[c]);
        last[c] = at;
        // Each gap is squared as a double and added at once. Adding up in integers and converting
        // at the end would round once only and could give another result.
        squares[c] += static_cast<double>(gap) * static_cast<double>(gap);
        exact[c] += gap * gap;
    };
    for (size_t i = 0; i < data.size(); ++i) add(static_cast<unsigned char>(data[i]), static_cast<std::int64_t>(i));
    // The closing gap also gives values that do not occur a count of 1, so the divisions by count
    // below never divide by zero.
    for (int c = 0; c < 256; ++c) add(c, static_cast<std::int64_t>(data.size()) + 1);
    // Makes sure the input does its work: if the ordered sum equalled the rounded exact one, the
    // comparisons below could not tell the two ways of adding apart.
    ASSERT_NE(squares[int{'X'}], static_cast<double>(exact[int{'X'}]));

    ByteGapStats stats[256];
    m_engine.GatherGapStats(Stream("f", data), stats);
    for (int c = 0; c < 256; ++c) {
        // The mean comes from N + 2 = 100,000,002 directly and not from the gaps added up. The
        // order of these operations matters, since the results are compared bit for bit.
        const double mean = static_cast<double>(static_cast<DWORD>(data.size() + 2)) / stats[c].count;
        const double deviation = std::sqrt(squares[c] / stats[c].count - mean * mean);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(stats[c].sumOfSquares), std::bit_cast<std::uint64_t>(squares[c])) << c;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(stats[c].mean), std::bit_cast<std::uint64_t>(mean)) << c;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(stats[c].stdDev), std::bit_cast<std::uint64_t>(deviation)) << c;
    }
    EXPECT_EQ(stats[int{'Y'}].count, 3);
    // The four values fill the file between them, and each adds one closing gap to its count,
    // hence N + 4.
    EXPECT_EQ(stats[int{'a'}].count + stats[int{'b'}].count + stats[int{'X'}].count + stats[int{'Y'}].count,
              static_cast<LONG>(data.size()) + 4);
    ExpectSameInMemory(data, stats);
}

// Counted in stretches of a megabyte, the gaps that cross from one to the
// next, or over several, come out as counted in one go.
TEST_F(DelimiterTest, GapsAcrossStretches) {
    Bytes data(5'500'000, 'a');
    // 97 does not divide a megabyte, so the newlines lie differently against each stretch border.
    for (size_t i = 3; i < data.size(); i += 97) data[i] = '\n';
    for (size_t i : {size_t{1048575}, size_t{1048576}, size_t{3'200'000}}) data[i] = 'X';  // across one, then two
    data[2'097'151] = 'Y';  // the last byte of a stretch, and the only one
    // Here the closing gap is short: 5,500,001 - 5,499,999 = 2. That of 'X' has to be carried from
    // 3,200,000 over the stretches without one to the end, which makes 2,300,001.
    data.back() = 'Z';
    ByteGapStats stats[256];
    m_engine.GatherGapStats(Stream("f", data), stats);
    ExpectSameInMemory(data, stats);
}

class SegmentTreeTest : public ComputeTest {
protected:
    // Checks the byte sum that the build counts along with the tree, so every shape case below
    // tests both, duplicates and runs included.
    std::string Build(const Bytes& data, int delimiter = '\n') {
        DWORD sum = 0;
        const std::string shape = BuiltShape(data, delimiter, &sum);
        EXPECT_EQ(sum, ByteSum(data));
        return shape;
    }
};

// Traced for "XY", twelve 'Z' and a newline: the run node at 2 enters first and is the root. The
// segment at 0 starts with 'X' and goes to its less side, and the empty segment after the newline,
// at 15, goes below that, giving 2(0(15,-),-).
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
    // A key holds six bytes. The question marks fill it after the delimiter and must not count in
    // the comparison. The second key has a delimiter where the file itself simply ends.
    const Bytes keyA = "AB\n???", keyB = "AB\n???";
    std::copy(keyA.begin(), keyA.end(), a->key);
    std::copy(keyB.begin(), keyB.end(), b->key);
    b->offset = 3;
    // A length that no comparison can give, so the check below fails if the call leaves it unset.
    int common = -1;
    EXPECT_EQ(m_engine.CompareSegments(a, f, b, f, '\n', common), 0);
    // Only 'A' and 'B' count: the delimiter that ends both segments is not part of the common
    // length.
    EXPECT_EQ(common, 2);

    // Long segments: compared beyond their keys, block by block.
    Bytes longA = Repeat(300, 'q') + "a\n", longB = Repeat(300, 'q') + "b\n";
    CFile* g = Stream("g", longA + longB);
    // With both keys equal in all six bytes, the keys cannot decide, and the answer has to come
    // from the stream at the two offsets: 0 and 302.
    std::fill(a->key, a->key + 6, 'q');
    std::fill(b->key, b->key + 6, 'q');
    a->offset = 0;
    b->offset = static_cast<LONG>(longA.size());
    EXPECT_EQ(m_engine.CompareSegments(a, g, b, g, '\n', common), -1);
    EXPECT_EQ(common, 300);
    // The arguments swapped must give the opposite sign, or the order of the tree would depend on
    // which node is compared with which.
    EXPECT_EQ(m_engine.CompareSegments(b, g, a, g, '\n', common), 1);
    // These two nodes never entered a tree, so FreeSegmentTree does not reach them.
    delete a;
    delete b;
}

TEST_F(SegmentTreeTest, SearchKeepsTheFirstNodeWithTheMostCommonBytes) {
    CFile* tree = Stream("tree", "ABC\nAB\n");
    SegmentNode* root = nullptr;
    // The order of insertion matters: "ABC" enters first and becomes the root, and "AB", which
    // sorts before it, becomes its less child.
    for (LONG offset : {0, 4}) {
        SegmentNode* node = m_engine.GetSegmentNode();
        node->offset = offset;
        const Bytes key = offset == 0 ? "ABC\n??" : "AB\n???";
        std::copy(key.begin(), key.end(), node->key);
        m_engine.InsertSegment(root, tree, '\n', node);
    }
    ASSERT_EQ(Shape(root), "0(4,-)");
    SegmentNode probe;
    std::copy_n("AB\n???", 6, probe.key);
    SegmentNode* best = nullptr;
    int length = -1;
    m_engine.FindLongestPrefix(root, best, tree, &probe, Stream("probe", "AB\n"), '\n', length);
    // The probe shares two bytes with the root "ABC" and also two with the node "AB" that equals
    // it, since the delimiter is not counted. The later node is no better, so the root stays.
    EXPECT_EQ(best, root);
    EXPECT_EQ(length, 2);

    std::copy_n("Z\n????", 6, probe.key);
    // best and length still hold the results of the first search, so this also checks that a
    // search without any common byte resets both.
    m_engine.FindLongestPrefix(root, best, tree, &probe, Stream("probe2", "Z\n"), '\n', length);
    EXPECT_EQ(best, nullptr);
    EXPECT_EQ(length, 0);
    m_engine.FreeSegmentTree(root);
}

TEST_F(SegmentTreeTest, ProgressAtSegmentStarts) {
    Bytes data;
    // Only 20 different lines occur, so from the 21st on each is a duplicate. The reports come at
    // 35 * 30 = 1050 and 70 * 30 = 2100, both at the starts of duplicates: progress does not
    // depend on a segment entering the tree.
    for (int i = 0; i < 80; ++i) data += Repeat(29, static_cast<char>('a' + i % 20)) + "\n";
    DWORD sum = 0;
    m_engine.FreeSegmentTree(m_engine.BuildSegmentTree(Stream("f", data), '\n', sum));
    EXPECT_EQ(m_log, (std::vector<std::string>{"start 0 2400 Pass 2 of 3:", "progress 1050", "progress 2100", "end"}));
}

class MatcherTest : public ComputeTest {
protected:
    std::string Match(const Bytes& original, const Bytes& newFile, int delimiter) {
        CFile* o = Stream("o" + std::to_string(m_streams.size()), original);
        CFile* n = Stream("n" + std::to_string(m_streams.size()), newFile);
        DWORD sum = 0;
        SegmentNode* root = m_engine.BuildSegmentTree(o, delimiter, sum);
        // Cleared so that the sum of the original cannot get into the one checked for the new
        // file.
        sum = 0;
        MatchNode* list = m_engine.MatchNewFile(root, o, n, delimiter, sum);
        EXPECT_EQ(sum, ByteSum(newFile));
        std::string text = Matches(list);
        m_engine.FreeMatchList(list);
        m_engine.FreeSegmentTree(root);
        return text;
    }
};

// Traced for the trimmed overlap: "ijklmn" is at 9 in the new file and at 14 in the original.
// Going backwards, the newline, 'h' and 'g' agree and 'f' meets 'z', so the match begins at 6:11
// and is 10 long. The first match, 0:0+9, loses its last three bytes. In the dropped case the
// second reaches back to 3, which leaves the first too short.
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
    // The list lives on between the calls, so the second and third candidates are judged against
    // the match that the first one left.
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

TEST_F(MatcherTest, TrimClipsAgainstTheCurrentSuccessor) {
    // The middle match has to clip the first before it is itself dropped. Were it removed
    // beforehand, the first would keep its 10 bytes, since the third begins only at 12.
    MatchNode* list = MatchList({{0, 0, 10}, {7, 0, 10}, {12, 0, 20}});
    m_engine.TrimMatches(list);
    // 0+10 is clipped to 7 by 7+10, which is clipped to 5 and dropped.
    EXPECT_EQ(Matches(list), "0:0+7 12:0+20 ");
    m_engine.FreeMatchList(list);
}

class EmitterTest : public ComputeTest {
protected:
    // The operations for a new file of newLength bytes and the given matches
    // (new offset, original offset, length).
    Bytes Emit(LONG newLength, std::vector<std::tuple<LONG, DWORD, LONG>> matches) {
        Bytes data(static_cast<size_t>(newLength), '\0');
        // The pattern repeats only after 256 bytes, so a literal taken from a slightly wrong place
        // shows. Byte i has the same value whatever the length of the file.
        for (LONG i = 0; i < newLength; ++i) data[i] = static_cast<char>(i * 7);
        m_data = data;
        // Emission is given no original, so the original offsets of the matches may be any
        // numbers, also far beyond any real file.
        MatchNode* list = MatchList(matches);
        Write("patch", "");
        CStdioFile patch(Path("patch").c_str(), CreateFlags);
        m_engine.EmitOperations(list, Stream("new" + std::to_string(m_streams.size()), data), &patch);
        // Closed before the file is read back, because the stream may still hold written bytes in
        // its buffer.
        patch.Close();
        m_engine.FreeMatchList(list);
        return Read("patch");
    }
    // Takes its bytes from the data of the latest Emit, which must reach at least to from +
    // length.
    Bytes Literal(LONG from, LONG length) const { return m_data.substr(from, length); }
    Bytes m_data;
};

TEST_F(EmitterTest, InsertChunking) {
    // The lengths stand on both sides of each limit. Four bits hold length - 1, up to 16. Twelve
    // bits hold length - 17, so 20 gives 003 and 4112 gives FFF. Twenty bits hold length - 4113,
    // up to 1,052,688. What is left after that gets a head of its own: 1 byte gives 00, 20 bytes
    // give 01 03.
    const struct {
        LONG length;
        Bytes firstHead;
        LONG firstChunk;
        Bytes secondHead;
    } cases[] = {
        {16, "\xF0", 16, ""},
        {20, Hex({0x01, 0x03}), 20, ""},
        {4112, Hex({0xF1, 0xFF}), 4112, ""},
        {4113, Hex({0x02, 0x00, 0x00}), 4113, ""},
        {1052689, Hex({0xF2, 0xFF, 0xFF}), 1052688, Hex({0x00})},
        {1052708, Hex({0xF2, 0xFF, 0xFF}), 1052688, Hex({0x01, 0x03})},
    };
    for (const auto& c : cases) {
        const Bytes patch = Emit(c.length, {});
        Bytes expected = c.firstHead + Literal(0, c.firstChunk);
        // The second insert continues in the new file exactly where the first chunk stopped.
        if (c.firstChunk < c.length) expected += c.secondHead + Literal(c.firstChunk, c.length - c.firstChunk);
        EXPECT_EQ(patch, expected + "\x0F") << c.length;
    }
}

TEST_F(EmitterTest, CopyFormsAndOffsetWidths) {
    // The width of the offset follows from where the copy starts and not from where it ends:
    // 0xFFFF still takes two bytes, though the 20 bytes run past it, and 0x10000 takes three.
    EXPECT_EQ(Emit(20, {{0, 0xFFFF, 20}}), Hex({0x04, 0x03, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(Emit(20, {{0, 0x10000, 20}}), Hex({0x07, 0x03, 0x01, 0x00, 0x00, 0x0F}));
    EXPECT_EQ(Emit(16, {{0, 0xFFFF, 16}}), Hex({0xF3, 0xFF, 0xFF, 0x0F}));
    // A copy longer than 1,052,688 bytes is split, and its second part starts that much further on
    // in the original: 0xFFFFF0 + 0x101010 = 0x1101000. This no longer fits in three bytes, so the
    // 12 remaining bytes are copied with a four-byte offset.
    EXPECT_EQ(Emit(1052700, {{0, 0xFFFFF0, 1052700}}),
              Hex({0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xB9, 0x01, 0x10, 0x10, 0x00, 0x0F}));
    // Inserts around and between copies.
    EXPECT_EQ(Emit(30, {{2, 5, 10}, {12, 0x1000000, 6}}), "\x10" + Literal(0, 2) +
                                                              Hex({0x93, 0x00, 0x05, 0x59, 0x01, 0x00, 0x00, 0x00}) +
                                                              Hex({0xB0}) + Literal(18, 12) + "\x0F");
}

TEST(RangeMinimum, AgreesWithAScanOnEveryRange) {
    // The sizes lie just below, at and just above multiples of 32, besides a single value and two
    // larger sizes.
    for (size_t size : {1u, 31u, 32u, 33u, 64u, 65u, 200u, 1000u}) {
        std::vector<std::uint32_t> values(size);
        // The values repeat after 97 elements, so the sizes 200 and 1000 have ranges with several
        // equal minima.
        for (size_t i = 0; i < size; ++i) values[i] = static_cast<std::uint32_t>((i * 7919 + 13) % 97);
        RangeMinimum minimum;
        minimum.Build(values);
        for (std::int64_t first = 0; first < static_cast<std::int64_t>(size); ++first) {
            for (std::int64_t last = first; last < static_cast<std::int64_t>(size); ++last) {
                // min_element gives the first of equal minima, so ArgMin must give the leftmost
                // too. Its range includes last, hence the + 1.
                const auto best = std::min_element(values.begin() + first, values.begin() + last + 1) - values.begin();
                ASSERT_EQ(minimum.ArgMin(first, last), best) << size << " " << first << " " << last;
            }
        }
    }
}

// The nearest value below a bound either way, near and far (across the
// groups of every level), against a scan.
TEST(RangeMinimum, FindsTheNearestValueBelowABound) {
    for (size_t size : {0u, 1u, 31u, 32u, 33u, 65u, 1000u, 5000u}) {
        std::vector<std::uint32_t> values(size);
        for (size_t i = 0; i < size; ++i)
            values[i] = (i * 7919 + 13) % 1009 == 0 ? 3 : 50 + static_cast<std::uint32_t>(i % 7);
        RangeMinimum minimum;
        minimum.Build(values);
        const auto count = static_cast<std::int64_t>(size);
        // The bounds choose how far a search goes: nothing is below 0, only the rare 3s are below
        // 4, the 50s found every seventh place are also below 51, and everything is below 60.
        for (std::uint32_t bound : {0u, 4u, 51u, 60u}) {
            // at may be equal to count, one past the last element, which also covers the empty
            // array.
            for (std::int64_t at = 0; at <= count; ++at) {
                std::int64_t first = at;
                while (first < count && values[static_cast<size_t>(first)] >= bound) ++first;
                std::int64_t last = at - 1;
                while (last >= 0 && values[static_cast<size_t>(last)] >= bound) --last;
                // FirstBelow looks from at itself onwards and gives count when it finds nothing.
                // LastBelow looks only before at and gives -1 then.
                ASSERT_EQ(minimum.FirstBelow(at, bound), first) << size << " " << bound << " " << at;
                ASSERT_EQ(minimum.LastBelow(at, bound), last) << size << " " << bound << " " << at;
            }
        }
    }
}

class AgreementTest : public ComputeTest {};

// Agreement a word at a time must stop at the exact byte, also across the
// blocks of a source read in blocks; b lies shifted against a.
TEST_F(AgreementTest, BothWaysStopAtTheFirstDifferentByte) {
    const LONG size = 3 * 64 * 1024 + 100;
    // A shift that is no multiple of eight puts the words compared in the two sources at different
    // alignments.
    const LONG shift = 5;
    Bytes a(static_cast<size_t>(size), 'x');
    for (LONG i = 0; i < size; ++i) a[static_cast<size_t>(i)] = static_cast<char>('a' + i * 7 % 23);
    for (LONG differ : {LONG{0}, LONG{7}, LONG{8}, LONG{9}, LONG{64 * 1024 - 1}, LONG{64 * 1024}, LONG{100000}}) {
        Bytes b = Bytes(static_cast<size_t>(shift), '-') + a;
        b[static_cast<size_t>(differ + shift)] ^= 1;
        // One source is read in blocks and the other held whole, so the comparison has to cope
        // with a block ending on one side only.
        ByteSource blocks(Stream("a" + std::to_string(differ), a), false);
        ByteSource whole(Stream("b" + std::to_string(differ), b), true);
        for (LONG at : {differ - 17, differ - 8, differ - 1, differ, differ + 1, differ + 8, differ + 9,
                        differ + 64 * 1024 + 3}) {
            if (at < 0 || at >= size) continue;
            // Forward agreement includes the byte at the given place, backward agreement starts
            // with the one before it. With the difference at 8, starting at 0 gives 8 forward and
            // 0 backward, and starting at 17 gives 8 backward and everything up to the end
            // forward.
            const LONG forward = at <= differ ? differ - at : size - at;
            const LONG backward = at > differ ? at - differ - 1 : at;
            EXPECT_EQ(AgreeForward(blocks, at, whole, at + shift), forward) << differ << " " << at;
            EXPECT_EQ(AgreeBackward(blocks, at, whole, at + shift), backward) << differ << " " << at;
            // The sources change places, so that the one read in blocks is second here.
            EXPECT_EQ(AgreeBackward(whole, at + shift, blocks, at), backward) << differ << " " << at;
        }
    }
}

// Filled in stretches on several threads: every element, none beyond.
TEST(AssignInParallel, FillsEveryElementOverAnyContents) {
    LargeArray<std::uint64_t> array(10, 7);
    // Nothing, a few elements, one element more than 4 MiB and one less than 9 MiB, so the larger
    // counts do not divide into whole megabytes.
    for (size_t count : {size_t{0}, size_t{3}, (size_t{4} << 20) / 8 + 1, (size_t{9} << 20) / 8 - 1}) {
        AssignInParallel(array, count, std::uint64_t{0});
        ASSERT_EQ(array.size(), count);
        EXPECT_EQ(std::count(array.begin(), array.end(), 0u), static_cast<std::ptrdiff_t>(count)) << count;
        // Fills in something other than zero, so an element that the next call misses shows in its
        // count.
        std::fill(array.begin(), array.end(), 5);
    }
}

class ComputeDiffTest : public ComputeTest {};

TEST_F(ComputeDiffTest, PatchesWithoutPasses) {
    EXPECT_EQ(Diff(Hex({1, 2, 3}), ""), PatchFor(Hex({1, 2, 3}), "", "\x0F\x0F"));
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(Diff("", ""), PatchFor("", "", "\x0F\x0F"));
}

TEST_F(ComputeDiffTest, EmptyOriginalGivesOneInsert) {
    const Bytes newFile = "twenty bytes of text";
    // 01 03 is the head of a 20-byte insert. The first 0F ends the operations, as in the emitter's
    // tests, and the second is added when the whole patch is written.
    EXPECT_EQ(Diff("", newFile), PatchFor("", newFile, Hex({0x01, 0x03}) + newFile + "\x0F\x0F"));
    EXPECT_EQ(m_log, (std::vector<std::string>{"start 0 0 Pass 1 of 3:", "progress 0", "end",
                                               "start 0 0 Pass 2 of 3:", "end", "start 0 20 Pass 3 of 3:", "end"}));
}

TEST_F(ComputeDiffTest, SegmentsAreFoundByTheirFirstBytes) {
    // Short files are cut at 0x00: the new file is one segment beginning with
    // bytes the original lacks, so all of it is inserted.
    const Bytes original = "0123456789", newFile = "AB0123456789CD";
    const Bytes patch = Diff(original, newFile);
    EXPECT_EQ(patch, PatchFor(original, newFile, "\xD0" + newFile + "\x0F\x0F"));
    EXPECT_EQ(Apply(original, patch), newFile);
    const Bytes later = "0123456789CD";
    // Without the leading bytes the segment is found: 93 0 0 copies ten bytes from offset 0, and
    // 10 inserts the two that follow.
    EXPECT_EQ(Diff(original, later), PatchFor(original, later, Hex({0x93, 0, 0, 0x10, 'C', 'D', 0x0F, 0x0F})));
}

TEST_F(ComputeDiffTest, HeaderOfTheCallerAndExistingData) {
    DADDiffFileHeader header("Quorlend");
    Write("original", "0123456789");
    Write("new", "0123456789");
    Write("patch", "prefix");
    CStdioFile o(Path("original").c_str(), ReadFlags);
    CStdioFile n(Path("new").c_str(), ReadFlags);
    {
        // Opened without modeCreate, which would empty the file and lose the prefix.
        CStdioFile p(Path("patch").c_str(), CFile::modeReadWrite | CFile::typeBinary);
        p.Seek(6, CFile::begin);
        m_engine.ComputeDiff(&o, &n, &p, &header);
        // That is position 30, while the five bytes of operations behind it reach to 35. A caller
        // that wants to write on after the patch has to seek to the end first.
        EXPECT_EQ(p.GetPosition(), 6u + 8u + 16u);  // left right after the totals
        p.Close();
    }
    EXPECT_EQ(Read("patch"),
              "prefix" + PatchFor("0123456789", "0123456789", Hex({0x93, 0, 0, 0x0F, 0x0F}), "Quorlend"));
}

// Positions are 32-bit: a larger input is refused before anything is written.
TEST_F(ComputeDiffTest, RefusesInputsOf2GiB) {
    Write("big", "");
    // Extends the empty file to one byte over the limit without writing the data, so the test need
    // not produce 2 GiB.
    ASSERT_EQ(::truncate(Path("big").c_str(), RorEdar::MaxFileLength + 1), 0);
    Write("new", "new bytes");
    Write("patch", "");
    {
        CStdioFile big(Path("big").c_str(), ReadFlags);
        CStdioFile n(Path("new").c_str(), ReadFlags);
        CStdioFile p(Path("patch").c_str(), CreateFlags);
        m_engine.ComputeDiff(&big, &n, &p, nullptr);
        m_engine.ComputeDiff(&n, &big, &p, nullptr);
        p.Close();
    }
    // Two calls failed and the log holds both errors, but the count is 1: each call counts its
    // failures anew.
    EXPECT_EQ(m_engine.GetFailureCount(), 1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"error File is too large (2 GiB or more): " + Path("big"),
                                               "error File is too large (2 GiB or more): " + Path("big")}));
    EXPECT_EQ(Read("patch"), "");
}

// The driver reports exactly what the passes called one by one report.
TEST_F(ComputeDiffTest, ReportsAsThePassesDo) {
    Bytes original;
    for (int i = 0; i < 3000; ++i) original += "record " + std::to_string(i * 7 % 1000) + " of the table\n";
    Bytes newFile = original.substr(1000) + original.substr(0, 1000);
    Diff(original, newFile);
    // A copy, because the log is cleared before the passes are run one by one.
    const std::vector<std::string> driver = m_log;

    m_log.clear();
    CFile* o = Stream("o", original);
    CFile* n = Stream("n", newFile);
    int delimiter = m_engine.ChooseDelimiter(o, 20.0, 80.0);
    // Without a chosen delimiter the driver cuts at 0x00, so the passes must be given the same
    // here.
    if (delimiter < 0) delimiter = 0;
    DWORD sum = 0;
    SegmentNode* root = m_engine.BuildSegmentTree(o, delimiter, sum);
    m_engine.FreeMatchList(m_engine.MatchNewFile(root, o, n, delimiter, sum));
    m_engine.FreeSegmentTree(root);
    EXPECT_EQ(driver, m_log);
    // Guards against two logs that agree only because hardly anything was reported.
    EXPECT_GT(driver.size(), 100u);
}

TEST_F(ComputeDiffTest, RoundTrips) {
    Bytes lines, edited;
    for (int i = 0; i < 400; ++i) lines += "line " + std::to_string(i * 37 % 101) + " of the original text\n";
    edited = lines;
    edited.insert(500, "an inserted sentence\n");
    edited.erase(3000, 200);
    edited.replace(6000, 5, "XXXXXXXXXXXX");
    // Repetitive data in one segment, two words of runs over and over: enough
    // runs of eight kinds to be sorted on several threads, which share what
    // they learn of its repeats.
    Bytes stripes;
    for (int i = 0; i < 6000; ++i)
        stripes += Repeat(12, 'A') + "B" + Repeat(11, 'C') + "B" + Repeat(13, 'E') + "B" + Repeat(10, 'G') + "B";
    for (int i = 0; i < 6000; ++i)
        stripes += Repeat(14, 'I') + "B" + Repeat(10, 'K') + "B" + Repeat(12, 'M') + "B" + Repeat(11, 'O') + "B";
    Bytes changedStripes = stripes;
    // Offset 100,000 is the start of a run of twelve 'A': three of them change and nine are left,
    // too few for a run. The insertion at 400,000 lies in the second half of the data and splits a
    // run of 'O'.
    changedStripes.replace(100000, 3, "CCC");
    changedStripes.insert(400000, "DD");
    const std::pair<Bytes, Bytes> pairs[] = {
        {lines, edited},          {edited, lines}, {"", lines}, {lines, ""}, {Repeat(5000, 'z'), Repeat(7000, 'z')},
        {stripes, changedStripes}};
    for (const auto& [original, newFile] : pairs) {
        // Checks only that the new file comes back, not which operations were chosen, so these
        // inputs need no expected patch written by hand.
        const Bytes patch = Diff(original, newFile);
        EXPECT_EQ(m_engine.GetFailureCount(), 0);
        EXPECT_EQ(Apply(original, patch), newFile);
    }
}

}  // namespace
