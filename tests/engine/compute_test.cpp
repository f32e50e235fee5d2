// The driver of computing a patch and what it shares (compute/): the
// emitter, the agreement of byte sources, and whole patches, on small inputs
// whose results can be told by hand.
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
#include "engine/compute/byte_source.h"
#include "engine/compute/compute_internal.h"
#include "engine/format/header.h"
#include "tests/engine/compute_support.h"

namespace {
using namespace RorEdar;

// Checks the last stage of computing on its own, then the byte comparison under it, then whole
// patches. The emitter tests hand EmitOperations a match list made by hand and compare the bytes
// written; the agreement tests compare two sources that differ in one known byte. The remaining
// tests run ComputeDiff on real files, compare patch and reporter log with literal values, and in
// places rebuild the new file with ApplyDiff. Engine, log and open streams belong to the
// ComputeTest fixture, and Diff clears the log first, so a log must be read or copied before the
// next Diff.
class EmitterTest : public ComputeTest {
protected:
    // The operations for a new file of newLength bytes and the given matches
    // (new offset, original offset, length).
    Bytes Emit(LONG newLength, std::vector<std::tuple<LONG, DWORD, LONG>> matches) {
        Bytes data(static_cast<size_t>(newLength), '\0');
        // Neighbouring bytes differ and the pattern repeats only after 256, so a literal taken
        // from a slightly wrong place shows up in the comparison.
        for (LONG i = 0; i < newLength; ++i) data[i] = static_cast<char>(i * 7);
        m_data = data;
        MatchNode* list = MatchList(matches);
        Write("patch", "");
        CStdioFile patch(Path("patch").c_str(), CreateFlags);
        // The name counts the streams opened so far, because earlier ones stay open until the test
        // ends and must not have their files overwritten.
        m_engine.EmitOperations(list, Stream("new" + std::to_string(m_streams.size()), data), &patch);
        // Closed before Read, so that buffered bytes have reached the file.
        patch.Close();
        m_engine.FreeMatchList(list);
        return Read("patch");
    }
    // The bytes an insert should carry, cut from the data of the last Emit, which must therefore
    // have run before.
    Bytes Literal(LONG from, LONG length) const { return m_data.substr(from, length); }
    Bytes m_data;
};

// Lengths sit on both sides of each change of form. Up to 16 the high nibble holds length - 1, so
// 16 gives F0. From 17 twelve bits hold length - 17: 20 gives 01 03 and 4112 gives F1 FF. From
// 4113 twenty bits hold length - 4113, which ends at 1048575 + 4113 = 1052688. A longer insert is
// split, and its rest is coded afresh: 1052689 leaves 1 byte, head 00.
TEST_F(EmitterTest, InsertChunking) {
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
        if (c.firstChunk < c.length) expected += c.secondHead + Literal(c.firstChunk, c.length - c.firstChunk);
        EXPECT_EQ(patch, expected + "\x0F") << c.length;
    }
}

// Offsets take two bytes up to 0xFFFF and three from 0x10000, which changes the low nibble of the
// head from 4 to 7 for the same length. The emitter is not given the original, so these offsets
// need no file that large.
TEST_F(EmitterTest, CopyFormsAndOffsetWidths) {
    EXPECT_EQ(Emit(20, {{0, 0xFFFF, 20}}), Hex({0x04, 0x03, 0xFF, 0xFF, 0x0F}));
    EXPECT_EQ(Emit(20, {{0, 0x10000, 20}}), Hex({0x07, 0x03, 0x01, 0x00, 0x00, 0x0F}));
    EXPECT_EQ(Emit(16, {{0, 0xFFFF, 16}}), Hex({0xF3, 0xFF, 0xFF, 0x0F}));
    // The first copy takes the full 1052688 bytes; the remaining 12 start at 0xFFFFF0 + 0x101010 =
    // 0x1101000, which no longer fits three bytes. So the second head is B9, with a four-byte
    // offset.
    EXPECT_EQ(Emit(1052700, {{0, 0xFFFFF0, 1052700}}),
              Hex({0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xB9, 0x01, 0x10, 0x10, 0x00, 0x0F}));
    // Inserts around and between copies.
    EXPECT_EQ(Emit(30, {{2, 5, 10}, {12, 0x1000000, 6}}), "\x10" + Literal(0, 2) +
                                                              Hex({0x93, 0x00, 0x05, 0x59, 0x01, 0x00, 0x00, 0x00}) +
                                                              Hex({0xB0}) + Literal(18, 12) + "\x0F");
}

class AgreementTest : public ComputeTest {};

// Agreement a word at a time must stop at the exact byte, also across the
// blocks of a source read in blocks; b lies shifted against a.
TEST_F(AgreementTest, BothWaysStopAtTheFirstDifferentByte) {
    const LONG size = 3 * 64 * 1024 + 100;
    const LONG shift = 5;
    Bytes a(static_cast<size_t>(size), 'x');
    // With a period of 23, bytes 5 apart always differ, so a comparison that ignored the shift
    // would stop at once.
    for (LONG i = 0; i < size; ++i) a[static_cast<size_t>(i)] = static_cast<char>('a' + i * 7 % 23);
    for (LONG differ : {LONG{0}, LONG{7}, LONG{8}, LONG{9}, LONG{64 * 1024 - 1}, LONG{64 * 1024}, LONG{100000}}) {
        Bytes b = Bytes(static_cast<size_t>(shift), '-') + a;
        b[static_cast<size_t>(differ + shift)] ^= 1;
        ByteSource blocks(Stream("a" + std::to_string(differ), a), false);
        ByteSource whole(Stream("b" + std::to_string(differ), b), true);
        for (LONG at : {differ - 17, differ - 8, differ - 1, differ, differ + 1, differ + 8, differ + 9,
                        differ + 64 * 1024 + 3}) {
            // A small differ puts some starting points before the file, such as 0 - 17.
            if (at < 0 || at >= size) continue;
            // Forward counts the byte at the position itself, backward only those before it. With
            // differ 8, position 9 agrees forward to the end and backward for 0 bytes, while
            // position 8 gives 0 forward and 8 backward.
            const LONG forward = at <= differ ? differ - at : size - at;
            const LONG backward = at > differ ? at - differ - 1 : at;
            EXPECT_EQ(AgreeForward(blocks, at, whole, at + shift), forward) << differ << " " << at;
            EXPECT_EQ(AgreeBackward(blocks, at, whole, at + shift), backward) << differ << " " << at;
            // Swapped, so that the source read in blocks is also tried as the second operand.
            EXPECT_EQ(AgreeBackward(whole, at + shift, blocks, at), backward) << differ << " " << at;
        }
    }
}

class ComputeDiffTest : public ComputeTest {};

// An empty new file ends the work before any pass reports, whether or not the original has bytes.
// A whole patch closes with two 0F bytes, where EmitOperations alone writes one.
TEST_F(ComputeDiffTest, PatchesWithoutPasses) {
    EXPECT_EQ(Diff(Hex({1, 2, 3}), ""), PatchFor(Hex({1, 2, 3}), "", "\x0F\x0F"));
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(Diff("", ""), PatchFor("", "", "\x0F\x0F"));
}

TEST_F(ComputeDiffTest, EmptyOriginalGivesOneInsert) {
    const Bytes newFile = "twenty bytes of text";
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
    // The segment now begins as the original does, so 93 copies 10 bytes from offset 0, and 10
    // inserts the 2 that are left.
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
        // Position 30 lies before the operations, so a caller that wants to append must seek to
        // the end first.
        EXPECT_EQ(p.GetPosition(), 6u + 8u + 16u);  // left right after the totals
        p.Close();
    }
    EXPECT_EQ(Read("patch"),
              "prefix" + PatchFor("0123456789", "0123456789", Hex({0x93, 0, 0, 0x0F, 0x0F}), "Quorlend"));
}

// Positions are 32-bit: a larger input is refused before anything is written.
TEST_F(ComputeDiffTest, RefusesInputsOf2GiB) {
    Write("big", "");
    // One byte over the limit is the smallest size refused. Truncate extends the file without
    // writing its contents.
    ASSERT_EQ(::truncate(Path("big").c_str(), RorEdar::MaxFileLength + 1), 0);
    Write("new", "new bytes");
    Write("patch", "");
    {
        CStdioFile big(Path("big").c_str(), ReadFlags);
        CStdioFile n(Path("new").c_str(), ReadFlags);
        CStdioFile p(Path("patch").c_str(), CreateFlags);
        m_engine.ComputeDiff(&big, &n, &p, nullptr);
        // The large file is tried in both roles, as each input has to be checked.
        m_engine.ComputeDiff(&n, &big, &p, nullptr);
        p.Close();
    }
    // Two refused calls log two errors yet leave the count at 1, so it does not add up over calls.
    EXPECT_EQ(m_engine.GetFailureCount(), 1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"error File is too large (2 GiB or more): " + Path("big"),
                                               "error File is too large (2 GiB or more): " + Path("big")}));
    EXPECT_EQ(Read("patch"), "");
}

// The driver reports exactly what the passes called one by one report.
TEST_F(ComputeDiffTest, ReportsAsThePassesDo) {
    Bytes original;
    for (int i = 0; i < 3000; ++i) original += "record " + std::to_string(i * 7 % 1000) + " of the table\n";
    // Moving the first 1000 bytes to the end makes matches lie on different diagonals.
    Bytes newFile = original.substr(1000) + original.substr(0, 1000);
    Diff(original, newFile);
    const std::vector<std::string> driver = m_log;

    m_log.clear();
    CFile* o = Stream("o", original);
    CFile* n = Stream("n", newFile);
    int delimiter = m_engine.ChooseDelimiter(o, 20.0, 80.0);
    // The same fallback to 0x00 as in the driver; without it the later passes would be given -1.
    if (delimiter < 0) delimiter = 0;
    DWORD sum = 0;
    SegmentNode* root = m_engine.BuildSegmentTree(o, delimiter, sum);
    m_engine.FreeMatchList(m_engine.MatchNewFile(root, o, n, delimiter, sum));
    // The tree is freed last, since MatchNewFile searches it.
    m_engine.FreeSegmentTree(root);
    EXPECT_EQ(driver, m_log);
    // Guards against the two logs agreeing merely because both are nearly empty.
    EXPECT_GT(driver.size(), 100u);
}

TEST_F(ComputeDiffTest, RoundTrips) {
    Bytes lines, edited;
    // The numbers repeat every 101 lines, so equal lines occur at several places in the original.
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
    // The first edit keeps the length; the second falls inside a run of O and moves all that
    // follows by 2, so later copies need another diagonal.
    changedStripes.replace(100000, 3, "CCC");
    changedStripes.insert(400000, "DD");
    // The pairs include an empty file on either side, and a run of 7000 equal bytes that no single
    // copy from the 5000 of its original can cover.
    const std::pair<Bytes, Bytes> pairs[] = {
        {lines, edited},          {edited, lines}, {"", lines}, {lines, ""}, {Repeat(5000, 'z'), Repeat(7000, 'z')},
        {stripes, changedStripes}};
    for (const auto& [original, newFile] : pairs) {
        const Bytes patch = Diff(original, newFile);
        EXPECT_EQ(m_engine.GetFailureCount(), 0);
        EXPECT_EQ(Apply(original, patch), newFile);
    }
}

}  // namespace
