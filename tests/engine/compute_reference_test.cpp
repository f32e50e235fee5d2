// The engine's patches against the literal reference, byte for byte, on
// generated inputs of many kinds; a failure names its kind and seed and the
// first operation that differs, and ends the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "engine/compute/byte_source.h"
#include "engine/compute/index/match_recorder.h"
#include "engine/compute/index/segment_index.h"
#include "engine/compute/passes/fast_passes.h"
#include "tests/engine/compute_support.h"
#include "tests/engine/generated_inputs.h"
#include "tests/reference/reference_diff.h"
#include "tests/support/patch_operations.h"

namespace {
using namespace RorEdar;

using namespace GeneratedInputs;

// Where two texts part, with a little of each from there, for a failure
// message in place of both in full.
std::string FirstTextDifference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    return "from character " + std::to_string(at) + ": expected \"" + expected.substr(at, 60) + "\", got \"" +
           actual.substr(at, 60) + "\"";
}

// The reference's tree as text, as ComputeTest::Shape writes the engine's.
std::string ReferenceShape(const std::vector<Reference::TreeNode>& tree, int i) {
    if (i < 0) return "-";
    if (tree[i].less < 0 && tree[i].greater < 0) return std::to_string(tree[i].offset);
    return std::to_string(tree[i].offset) + "(" + ReferenceShape(tree, tree[i].less) + "," +
           ReferenceShape(tree, tree[i].greater) + ")";
}

class ReferenceTest : public ComputeTest {
protected:
    // The tree BuildSegmentTree gives has the shape of the tree built by insertion.
    void ExpectSameTree(const Bytes& original, const std::string& what) {
        int delimiter = Reference::ChooseDelimiter(original);
        if (delimiter < 0) delimiter = 0;
        const std::vector<Reference::TreeNode> tree = Reference::BuildTree(original, delimiter);
        const std::string expected = ReferenceShape(tree, tree.empty() ? -1 : 0);
        const std::string built = BuiltShape(original, delimiter);
        EXPECT_TRUE(built == expected) << what << ": the trees differ " << FirstTextDifference(expected, built);
    }

    void ExpectSamePatch(const Bytes& original, const Bytes& newFile, const std::string& what) {
        const Bytes expected = Reference::ComputeDiff(original, newFile);
        const Bytes patch = Diff(original, newFile);
        ASSERT_TRUE(patch == expected) << what << ": " << FirstDifference(expected, patch);
        ASSERT_EQ(m_engine.GetFailureCount(), 0) << what;
    }
};

TEST_F(ReferenceTest, GeneratedInputs) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        Random rng(seed);
        const auto [original, newFile, what] = GeneratePair(seed, rng);
        ExpectSamePatch(original, newFile, what);
        if (seed % 10 == 0) ExpectSameTree(original, what);
        if (seed % 50 == 0) {
            EXPECT_TRUE(Apply(original, Diff(original, newFile)) == newFile) << what << ": not rebuilt";
        }
        if (HasFailure()) return;  // one seed tells; the rest would repeat it
    }
}

// Inputs larger than the blocks the new file is read in, and repetitive ones
// whose candidates extend far and are remembered.
TEST_F(ReferenceTest, LargeAndRepetitiveInputs) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Random rng(seed);
        Bytes original;
        switch (seed % 4) {
        case 0: original = TextLines(rng, 6000); break;
        case 1: {  // one record over and over, after a different start
            const Bytes record = RandomBytes(rng, Pick(rng, 20, 120), 30) + "\n";
            original = RandomBytes(rng, Pick(rng, 0, 50));
            while (original.size() < 150000) original += record;
            break;
        }
        case 2: original = Records(rng, 3000); break;
        default: original = Runs(rng, 12000); break;
        }
        const Bytes newFile = Pick(rng, 0, 1) ? Edit(rng, original) : Edit(rng, original.substr(Pick(rng, 0, 500)));
        ExpectSamePatch(original, newFile, "seed " + std::to_string(seed));
        if (HasFailure()) return;
    }
}

// Enough segments that the index sorts them in parts on several threads;
// lines of a few words repeat, so parts hold equal and unequal neighbours.
TEST_F(ReferenceTest, InputsSortedInParts) {
    Random rng(11);
    const Bytes original = TextLines(rng, 90000) + SortedLines(rng, 3000) + RandomBytes(rng, 200000);
    ExpectSamePatch(original, Edit(rng, original), "text lines, sorted lines and random bytes");
}

// Matches far longer than the blocks the new file is read in: extending them
// must not disturb the reading of the new file.
TEST_F(ReferenceTest, MatchesLongerThanTheReadBlocks) {
    Random rng(7);
    const Bytes original = RandomBytes(rng, 1500000);
    Bytes newFile = original;
    newFile.insert(700000, "a few new bytes");
    newFile.erase(20000, 300);
    ExpectSamePatch(original, newFile, "random megabytes");
}

// Repetitive data in one long segment: the stretches that repeat are learnt
// from comparisons, in the original and in the new file, and the answers
// they give must be the ones comparing every byte gives. The suffixes of a
// stretch that are in step come in order of entry already, or in reverse.
TEST_F(ReferenceTest, RepeatingWithoutDelimiter) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        Random rng(seed);
        const Bytes original = Repeating(rng, Pick(rng, 9000, 14000));
        const Bytes newFile = seed % 2 ? Edit(rng, original) : Repeating(rng, 12000);
        ExpectSamePatch(original, newFile, "seed " + std::to_string(seed));
        // The segments sorted by comparing bytes, as the tree orders them.
        ExpectSameTree(original, "seed " + std::to_string(seed));
        if (HasFailure()) return;
    }
    // Edits inside the repetition: in step, the suffixes before an edit and
    // those after it come in runs of their own.
    for (unsigned seed = 9; seed <= 14; ++seed) {
        Random rng(seed);
        const Bytes original = Edit(rng, Edit(rng, Repeating(rng, Pick(rng, 9000, 14000))));
        ExpectSamePatch(original, Edit(rng, original), "edited, seed " + std::to_string(seed));
        ExpectSameTree(original, "edited, seed " + std::to_string(seed));
        if (HasFailure()) return;
    }
}

// Passes 2 and 3 read their files in windows and work on their parts on
// several threads, then take what they found in file order: however the
// files are cut, and the original's contents sharded, the index, the
// matches, the sums and the progress reports are those of one window in one
// part and one shard.
// A stream that states a length other than its own.
class CMisstatedFile : public CStdioFile {
public:
    CMisstatedFile(const char* path, UINT flags, DWORD stated) : CStdioFile(path, flags), m_stated(stated) {}
    DWORD GetLength() const override { return m_stated; }

private:
    DWORD m_stated;
};

class ScanSplitTest : public ComputeTest {
protected:
    struct Outcome {
        // In content order: offset, rank, common prefix with the next.
        std::vector<std::tuple<LONG, std::uint32_t, std::uint32_t>> segments;
        std::vector<bool> alone;  // by original offset
        bool lastWasDuplicate = false;
        std::vector<std::tuple<LONG, LONG, DWORD>> matches;
        DWORD originalSum = 0;
        DWORD newSum = 0;
        std::vector<LONG> reports;
        bool operator==(const Outcome&) const = default;
    };

    Outcome Passes(const Bytes& original, const Bytes& newFile, const RorEdar::ScanSplit& split,
                   std::optional<DWORD> statedNewLength = std::nullopt) {
        int delimiter = Reference::ChooseDelimiter(original);
        if (delimiter < 0) delimiter = 0;
        Outcome outcome;
        const auto report = [&outcome](LONG position) { outcome.reports.push_back(position); };
        ByteSource originalBytes(Stream("original" + std::to_string(m_streams.size()), original), true);
        SegmentIndexBuilder builder(originalBytes, delimiter);
        const std::unique_ptr<SegmentIndex> built =
            RorEdar::IndexSegments(originalBytes, delimiter, outcome.originalSum, builder, report, split);
        const SegmentIndex& index = *built;
        for (size_t i = 0; i < index.Count(); ++i)
            outcome.segments.emplace_back(index.Offset(i), index.EntryRank(i),
                                          i + 1 < index.Count() ? index.CommonWithNext(i) : 0);
        for (LONG at = 0; at < static_cast<LONG>(original.size()); ++at) outcome.alone.push_back(index.IsAloneAt(at));
        outcome.lastWasDuplicate = index.LastEntryWasDuplicate();
        CFile* newStream = Stream("new" + std::to_string(m_streams.size()), newFile);
        if (statedNewLength) {
            m_streams.push_back(
                std::make_unique<CMisstatedFile>(newStream->GetFilePath(), ReadFlags, *statedNewLength));
            newStream = m_streams.back().get();
        }
        ByteSource newBytes(newStream, false);
        for (const auto& m :
             RorEdar::MatchSegments(index, originalBytes, newBytes, delimiter, outcome.newSum, report, split))
            outcome.matches.emplace_back(m.newOffset, m.length, m.originalOffset);
        return outcome;
    }

    void ExpectSameOutcome(const Bytes& original, const Bytes& newFile, const RorEdar::ScanSplit& split,
                           const std::string& what) {
        const LONG whole = static_cast<LONG>(std::max(original.size(), newFile.size())) + 1;
        const auto all = static_cast<size_t>(whole);
        const RorEdar::ScanSplit one{whole, whole, all, {all, all, 1, all}};
        ASSERT_TRUE(Passes(original, newFile, split) == Passes(original, newFile, one)) << what;
    }
};

TEST_F(ScanSplitTest, SmallWindowsAndParts) {
    for (unsigned seed = 1; seed <= 900; ++seed) {
        Random rng(seed);
        const auto [original, newFile, what] = GeneratePair(seed, rng);
        const RorEdar::ScanSplit split{Pick(rng, 1, 400),
                                       Pick(rng, 1, 60),
                                       static_cast<size_t>(Pick(rng, 1, 50)),
                                       {static_cast<size_t>(Pick(rng, 1, 200)), static_cast<size_t>(Pick(rng, 1, 40)),
                                        static_cast<unsigned>(Pick(rng, 1, 9)), static_cast<size_t>(Pick(rng, 1, 30))}};
        ExpectSameOutcome(original, newFile, split, what);
        if (HasFailure()) return;
    }
    Random rng(5);
    const Bytes repeating = Repeating(rng, 12000);
    ExpectSameOutcome(repeating, Edit(rng, repeating), {300, 20, 16, {100, 7, 5, 3}}, "repeating without delimiter");
}

// How far a window of the new file grows to hold a long segment is taken
// from the length its stream states, which only guides it: the data ends
// where the reads end.
TEST_F(ScanSplitTest, NewFileOfMisstatedLength) {
    Random rng(7);
    const Bytes original = Repeating(rng, 12000);
    const Bytes newFile = Edit(rng, original);
    const RorEdar::ScanSplit split{300, 20, 16, {100, 7, 5, 3}};
    const Outcome expected = Passes(original, newFile, split);
    const auto size = static_cast<DWORD>(newFile.size());
    for (const DWORD stated : {DWORD{0}, size / 3, size - 1, size + 1, 3 * size})
        EXPECT_TRUE(Passes(original, newFile, split, stated) == expected) << "stated " << stated << " of " << size;
}

// Windows of a megabyte: parts on several threads, the next window worked on
// while what this one found is taken.
TEST_F(ScanSplitTest, WindowsOnThreads) {
    Random rng(3);
    const Bytes original = TextLines(rng, 60000) + Records(rng, 20000) + RandomBytes(rng, 300000);
    ExpectSameOutcome(original, Edit(rng, original), {1 << 20, 4096, 64, {3000, 5000, 0, 256}},
                      "text lines, records and random bytes");
    // One segment, listed and its places searched on several threads, its runs sorted in chunks.
    const Bytes repeating = Repeating(rng, 1 << 20);
    ExpectSameOutcome(repeating, Edit(rng, repeating), {1 << 20, 4096, 64, {3000, 5000, 0, 256}},
                      "repeating without delimiter");
}

// An original of very short segments (no delimiter chosen) is split into
// smaller windows, parts and shares of threads, which find the same.
TEST_F(ScanSplitTest, ShortSegmentsTakeSmallerWindows) {
    Random rng(9);
    Bytes alternating;
    for (int i = 0; i < 1200000; ++i) alternating += i % 2 ? '\xff' : '\0';
    const std::pair<Bytes, const char*> cases[] = {{Bytes(700000, '\0'), "zeros"}, {alternating, "alternating"}};
    for (const auto& [original, what] : cases) {
        const auto delimiters = static_cast<size_t>(std::count(original.begin(), original.end(), '\0'));
        const RorEdar::ScanSplit split = RorEdar::SplitFor(static_cast<LONG>(original.size()), delimiters);
        EXPECT_LT(split.windowBytes, static_cast<LONG>(original.size())) << what;
        EXPECT_LT(split.workerBytes, RorEdar::ScanSplit{}.workerBytes) << what;
        ExpectSameOutcome(original, Edit(rng, original), split, what);
    }
    // Segments of a chosen delimiter keep the usual split.
    const Bytes lines = TextLines(rng, 20000);
    const auto newlines = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
    EXPECT_EQ(RorEdar::SplitFor(static_cast<LONG>(lines.size()), newlines).windowBytes,
              RorEdar::ScanSplit{}.windowBytes);
}

// Alternating bytes: every place of the new file extends to a long stretch
// on a diagonal of its own. A recorder that keeps few of them in mind forgets
// and works them out again, and records what one that keeps them all does.
TEST_F(ReferenceTest, RecorderThatForgetsRecordsTheSame) {
    Random rng(4);
    Bytes original;
    for (int i = 0; i < 40000; ++i) original += i % 2 ? '\xff' : '\0';
    const Bytes newFile = Edit(rng, original);
    ByteSource originalBytes(Stream("original", original), true);
    ByteSource newBytes(Stream("new", newFile), true);
    MatchRecorder forgetting(originalBytes, newBytes, 5);
    MatchRecorder keeping(originalBytes, newBytes, size_t{1} << 30);
    for (LONG n = 1; n + 1 < static_cast<LONG>(newFile.size()); n += 2) {
        for (const LONG o : {LONG{1}, LONG{3}, n % 1000 + 1}) {
            MatchRecorder::Extension a;
            MatchRecorder::Extension b;
            forgetting.Record(o, n, 1, &a);
            keeping.Record(o, n, 1, &b);
            ASSERT_TRUE(a.originalOffset == b.originalOffset && a.newOffset == b.newOffset && a.length == b.length)
                << "at " << n << " from " << o;
        }
    }
    const auto& kept = keeping.Trim();
    const auto& forgot = forgetting.Trim();
    ASSERT_EQ(forgot.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(forgot[i].newOffset == kept[i].newOffset && forgot[i].length == kept[i].length &&
                    forgot[i].originalOffset == kept[i].originalOffset)
            << i;
}

// Lines that come back in the same order further on: every line of the
// second time is found at its first, on one diagonal, whose long stretch of
// agreement the copy of the new file's own place contains. The stretch is
// found once and then known.
TEST_F(ReferenceTest, BlockOfLinesComingBack) {
    Bytes original;
    for (int i = 0; i < 3000; ++i) original += "line " + std::to_string(i * 7919 % 1009) + " of the text\n";
    ExpectSamePatch(original, original.substr(100) + "and more", "shifted");
    ExpectSamePatch(original, original.substr(0, 30000) + "changed\n" + original.substr(30000), "changed");
}

// A run node enters the tree before the node of its own segment: the search
// must answer by order of entry, not by offset.
TEST_F(ReferenceTest, EntryOrderIsNotFileOrder) {
    const Bytes original = Hex({0, 0, 0, 0, 0, 0x0A, 0x62}) + Bytes(10, '\x0A') + "\x63";
    const Bytes newFile = Hex({0, 0, 0, 0, 0, 0x0A});
    const Bytes patch = Diff(original, newFile);
    EXPECT_EQ(patch, Reference::ComputeDiff(original, newFile));
    EXPECT_EQ(patch.substr(11 + 16), Hex({0x50, 0, 0, 0, 0, 0, 0x0A, 0x0F, 0x0F}));  // a 6-byte insert
}

}  // namespace
