// The best matcher: its patches rebuild the new file through the engine's
// own apply, on generated pairs and on inputs of telling shapes; it chooses
// the cheapest operations on small cases whose cheapest stream is worked out
// here; and it writes the classic forms the way the emitter does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/compute/best/classic_cost.h"
#include "engine/compute/best/classic_writer.h"
#include "engine/compute/suffix_matcher.h"
#include "tests/engine/compute_support.h"
#include "tests/engine/generated_inputs.h"

namespace {

using namespace GeneratedInputs;

constexpr size_t TotalsEnd = 11 + 16;  // "RorEdar0001" and the totals

class BestDiffTest : public ComputeTest {
protected:
    // The patch that ComputeBestDiff writes; reporter calls go to m_log.
    Bytes BestDiff(const Bytes& original, const Bytes& newFile, DADDiffFileHeader* header = nullptr) {
        return Diff(original, newFile, header, &DADRorEdarCalculator::ComputeBestDiff);
    }

    // The best patch rebuilds newFile, ends in the two end bytes and carries
    // the totals the default patch carries.
    Bytes ExpectRoundTrip(const Bytes& original, const Bytes& newFile, const std::string& what) {
        const Bytes patch = BestDiff(original, newFile);
        EXPECT_EQ(m_engine.GetFailureCount(), 0) << what;
        EXPECT_EQ(patch.substr(0, TotalsEnd), PatchFor(original, newFile, "")) << what;
        EXPECT_EQ(patch.substr(patch.size() - 2), Hex({0x0F, 0x0F})) << what;
        EXPECT_TRUE(Apply(original, patch) == newFile) << what;
        return patch;
    }

    // The bytes of the operations, without their end byte and the second one.
    static size_t OperationBytes(const Bytes& patch) { return patch.size() - TotalsEnd - 2; }
};

TEST_F(BestDiffTest, GeneratedPairsRoundTrip) {
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        Random rng(seed);
        const auto [original, newFile, what] = GeneratePair(seed, rng);
        ExpectRoundTrip(original, newFile, what);
        if (HasFailure()) return;
    }
}

// A program-like file: instructions from a small vocabulary, a table of
// rising addresses and strings; the new one has code inserted, so that the
// addresses after it shift, and a block moved.
Bytes ProgramLike(Random& rng, int instructions, DWORD shift) {
    static const char* const opcodes[] = {"\x48\x89\xE5", "\x48\x8B\x45", "\xE8",     "\x0F\x1F\x44\x00\x00",
                                          "\xC3",         "\x55",         "\x41\x57", "\x48\x83\xEC"};
    Bytes code;
    for (int i = 0; i < instructions; ++i) {
        code += opcodes[Pick(rng, 0, 7)];
        if (Pick(rng, 0, 2) == 0) code += BigEndian(static_cast<DWORD>(0x401000 + Pick(rng, 0, 1 << 16)) + shift);
    }
    Bytes table;
    for (DWORD address = 0x600000 + shift; table.size() < static_cast<size_t>(instructions); address += 16)
        table += BigEndian(address);
    return code + table + TextLines(rng, instructions / 40);
}

// Inputs of telling shapes, large enough to be parsed in several stretches.
TEST_F(BestDiffTest, ShapesRoundTrip) {
    Random rng(17);
    const auto repeat = [](const Bytes& unit, size_t length) {
        Bytes out;
        while (out.size() < length) out += unit;
        return out.substr(0, length);
    };
    Bytes lines = TextLines(rng, 20000);
    Bytes shuffled;
    {
        std::vector<Bytes> each;
        for (size_t at = 0; at < lines.size();) {
            const size_t end = lines.find('\n', at) + 1;
            each.push_back(lines.substr(at, end - at));
            at = end;
        }
        std::shuffle(each.begin(), each.end(), rng);
        for (const Bytes& line : each) shuffled += line;
    }
    const Bytes random = RandomBytes(rng, 700000);
    // The same instructions, with every address shifted and a block copied in.
    Random programs(3);
    const Bytes program = ProgramLike(programs, 120000, 0);
    Random same(3);
    Bytes newProgram = ProgramLike(same, 120000, 0x40);
    newProgram.insert(newProgram.size() / 3, program.substr(1000, 5000));
    struct Shape {
        const char* what;
        Bytes original;
        Bytes newFile;
        size_t most;  // operation bytes at most, where the new file is nearly all copies
    };
    const std::vector<Shape> shapes = {
        {"all zeros", Bytes(600000, '\0'), Bytes(900000, '\0'), 40},
        {"alternating bytes", repeat(Hex({0x00, 0xFF}), 600000), repeat(Hex({0xFF, 0x00}), 700001), 40},
        {"a three-byte period", repeat("abc", 600000), repeat("bca", 650000) + "ab", 40},
        {"every byte a delimiter", Bytes(500000, '\n'), Bytes(300000, '\n') + "x" + Bytes(400000, '\n'), 60},
        {"no delimiter", Repeating(rng, 600000), Edit(rng, Repeating(rng, 600000)), std::numeric_limits<size_t>::max()},
        {"shuffled lines", lines, shuffled, std::numeric_limits<size_t>::max()},
        {"random", random, Edit(rng, random), std::numeric_limits<size_t>::max()},
        {"random, unrelated", random, RandomBytes(rng, 300000), std::numeric_limits<size_t>::max()},
        {"program-like", program, newProgram, std::numeric_limits<size_t>::max()},
    };
    for (const Shape& shape : shapes) {
        const Bytes patch = ExpectRoundTrip(shape.original, shape.newFile, shape.what);
        EXPECT_LE(OperationBytes(patch), shape.most) << shape.what;
    }
}

// Without a new file or an original there is nothing to match: the patch is
// the one the default matcher writes, and an empty new file makes no report.
TEST_F(BestDiffTest, EmptyInputs) {
    Random rng(5);
    const Bytes some = RandomBytes(rng, 5000);
    const struct {
        const char* what;
        Bytes original;
        Bytes newFile;
    } cases[] = {
        {"both empty", "", ""},
        {"empty new", Hex({1, 2, 3}), ""},
        {"empty original, 20 bytes", "", some.substr(0, 20)},
        {"empty original, 5000 bytes", "", some},
    };
    for (const auto& c : cases) {
        const Bytes best = BestDiff(c.original, c.newFile);
        const bool reported = !m_log.empty();
        EXPECT_EQ(best, Diff(c.original, c.newFile)) << c.what;
        EXPECT_EQ(reported, !c.newFile.empty()) << c.what;
        EXPECT_EQ(Apply(c.original, best), c.newFile) << c.what;
    }
}

// An identical file longer than one operation carries: one copy, cut as the
// emitter cuts it, whatever stretches the parse took it in.
TEST_F(BestDiffTest, IdenticalFileIsOneCopy) {
    Random rng(9);
    const Bytes data = RandomBytes(rng, 1300000);
    EXPECT_EQ(BestDiff(data, data), Diff(data, data));
}

// The fewest operation bytes any stream can rebuild newFile with from
// original: every split into inserts (those that follow each other written
// as one) and copies of any part of the original.
size_t CheapestStream(const Bytes& original, const Bytes& newFile) {
    const size_t n = newFile.size();
    constexpr size_t None = std::numeric_limits<size_t>::max() / 2;
    std::vector<size_t> afterCopy(n + 1, None);  // covering [0, i), the last a copy (or nothing yet)
    std::vector<size_t> afterInsert(n + 1, None);
    afterCopy[0] = 0;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 0; j < i; ++j) {
            const auto length = static_cast<LONG>(i - j);
            afterInsert[i] = std::min(afterInsert[i], afterCopy[j] + RorEdar::InsertHeadCost(length) + (i - j));
            const size_t at = original.find(newFile.substr(j, i - j));  // the first: the narrowest offset
            if (at != Bytes::npos)
                afterCopy[i] = std::min(afterCopy[i], std::min(afterCopy[j], afterInsert[j]) +
                                                          RorEdar::CopyCost(static_cast<DWORD>(at), length));
        }
    }
    return std::min(afterCopy[n], afterInsert[n]);
}

// Small cases of one choice each: the literals are bytes the original does
// not hold, so that the only copies are the ones placed there.
TEST_F(BestDiffTest, ChoosesTheCheapestOperations) {
    const Bytes far(70000, '\x80');  // filler that puts what follows past a 2-byte offset
    const struct {
        const char* what;
        Bytes original;
        Bytes newFile;
        Bytes operations;  // the stream expected; empty: one insert of the whole new file
    } cases[] = {
        {"a 3-byte match is not worth a copy", "#WXY#", "abcdeWXYfghij", ""},
        {"a 4-byte match only ties with its literals", "#WXYZ#", "abcdeWXYZfghij", ""},
        {"a 5-byte match is worth a copy", "#VWXYZ#", "abcdeVWXYZfghij",
         Hex({0x40, 'a', 'b', 'c', 'd', 'e', 0x43, 0x00, 0x01, 0x40, 'f', 'g', 'h', 'i', 'j'})},
        {"past a 2-byte offset, 5 bytes only tie", "#" + far + "VWXYZ#", "abcdeVWXYZfghij", ""},
        {"past a 2-byte offset, 6 bytes are worth it", "#" + far + "UVWXYZ#", "abcdeUVWXYZfghij",
         Hex({0x40, 'a', 'b', 'c', 'd', 'e', 0x56, 0x01, 0x11, 0x71, 0x40, 'f', 'g', 'h', 'i', 'j'})},
        {"a copy that keeps the inserts short", "#WXYZ#", "abcdefghijklWXYZmnopqrstuvwx",
         Hex({0xB0}) + "abcdefghijkl" + Hex({0x33, 0x00, 0x01, 0xB0}) + "mnopqrstuvwx"},
        {"one literal first for the longer copy", "ABCDEF#" + Bytes("BCDEFGHIJKLMNOPQRSTUVWXYZ0123456"),
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", Hex({0x00, 'A', 0x04, 0x0F, 0x00, 0x07})},
        {"two matches side by side", "#JKLMNOP#ABCDEFG#", "ABCDEFGJKLMNOP", Hex({0x63, 0x00, 0x09, 0x63, 0x00, 0x01})},
    };
    for (const auto& c : cases) {
        const Bytes patch = BestDiff(c.original, c.newFile);
        EXPECT_EQ(OperationBytes(patch), CheapestStream(c.original, c.newFile)) << c.what;
        const Bytes operations =
            c.operations.empty() ? Hex({static_cast<int>(c.newFile.size() - 1) << 4}) + c.newFile : c.operations;
        EXPECT_EQ(patch.substr(TotalsEnd), operations + Hex({0x0F, 0x0F})) << c.what;
        EXPECT_EQ(Apply(c.original, patch), c.newFile) << c.what;
    }
}

// The phases, the progress, and a stop: asked for at the first report, the
// rest of the new file goes as literals, once "Aborting" is reported, and the
// patch still rebuilds the new file.
TEST_F(BestDiffTest, ReportsPhasesAndStops) {
    Random rng(21);
    const Bytes original = TextLines(rng, 60000);
    const Bytes newFile = Edit(rng, original);
    const Bytes whole = BestDiff(original, newFile);
    const std::vector<std::string> starts = Lines(m_log, "start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], "start 0 " + std::to_string(original.size()) + " Pass 1 of 2:");
    EXPECT_EQ(starts[1], "start 0 " + std::to_string(newFile.size()) + " Pass 2 of 2:");
    EXPECT_EQ(Lines(m_log, "end").size(), 2u);
    EXPECT_TRUE(Lines(m_log, "error").empty());
    EXPECT_EQ(Lines(m_log, "progress").back(), "progress " + std::to_string(newFile.size()));

    m_engine.SetReporter(new RecordingReporter(&m_log, 1));
    const Bytes stopped = BestDiff(original, newFile);
    EXPECT_EQ(Lines(m_log, "error"), std::vector<std::string>{"error Aborting"});
    EXPECT_EQ(m_engine.GetFailureCount(), 1);
    EXPECT_GT(stopped.size(), newFile.size());  // all literals
    EXPECT_LT(whole.size(), stopped.size());
    m_engine.SetReporter(new RecordingReporter(&m_log));
    EXPECT_EQ(Apply(original, stopped), newFile);
}

// The writer joins what follows on and the encoder cuts at the longest form, and a copy's chunk past an offset limit
// takes the wider form.
TEST_F(BestDiffTest, WriterCutsAtTheForms) {
    const Bytes literals(1052708 + 16, 'q');
    {
        CStdioFile patch(Path("ops").c_str(), CreateFlags);
        RorEdar::CClassicWriter writer(&patch, reinterpret_cast<const BYTE*>(literals.data()));
        using RorEdar::Operation;
        writer.Add({Operation::Insert, 0, 1052700});
        writer.Add({Operation::Insert, 1052700, 8});  // joins the insert before: 1052708 in all
        writer.Add({Operation::Copy, 1052708, 1052000, 0xFFFFF0});
        writer.Add({Operation::Copy, 2104708, 700, 0xFFFFF0 + 1052000});  // goes on: 1052700 in all
        writer.Add({Operation::Copy, 2105408, 16, 0xFFFF});
        writer.Add({Operation::Copy, 2105424, 17, 0xFFFF + 16});  // goes on: 33 from 0xFFFF
        writer.Finish();
        patch.Close();
    }
    const Bytes out = Read("ops");
    const Bytes expected = Hex({0xF2, 0xFF, 0xFF}) + literals.substr(0, 1052688) +  // long insert
                           Hex({0x01, 0x03}) + literals.substr(0, 20) +             // medium insert of 20
                           Hex({0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}) +              // long copy, 3-byte offset
                           Hex({0xB9, 0x01, 0x10, 0x10, 0x00}) +                    // 12 more, 4-byte offset
                           Hex({0x04, 0x10, 0xFF, 0xFF}) + Hex({0x0F});             // medium copy of 33, end
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

// The matcher finds the longest match anywhere, whatever comes before it
// (and of a few places the first), from a table of two-byte strings or of
// three-byte ones. With 0xFF and 0x00
// among few letters, a suffix shorter than a key often lies between the
// suffixes of a key ending in 0xFF and those of the next.
TEST_F(BestDiffTest, MatcherFindsTheLongest) {
    Random rng(4);
    for (const int keyBytes : {2, 3}) {
        for (int round = 0; round < 300; ++round) {
            const int alphabet = Pick(rng, 1, 4);
            const auto letter = [&](Bytes text) {
                for (char& c : text) c = static_cast<char>(c - 1);  // 0xFF, 0x00, 0x01, 0x02
                return text;
            };
            const Bytes original = letter(RandomBytes(rng, Pick(rng, 0, round % 2 ? 400 : 8), alphabet));
            const Bytes query = letter(RandomBytes(rng, Pick(rng, 0, 30), alphabet));
            const RorEdar::CSuffixMatcher matcher(reinterpret_cast<const BYTE*>(original.data()),
                                                  static_cast<LONG>(original.size()), keyBytes);
            const auto found =
                matcher.Longest(reinterpret_cast<const BYTE*>(query.data()), static_cast<LONG>(query.size()));
            size_t longest = 0;
            for (size_t length = 1; length <= query.size(); ++length)
                if (original.find(query.substr(0, length)) != Bytes::npos) longest = length;
            const std::string what = "key of " + std::to_string(keyBytes) + ", round " + std::to_string(round);
            if (longest < static_cast<size_t>(keyBytes)) {
                EXPECT_EQ(found.length, 0) << what;
                continue;
            }
            EXPECT_EQ(static_cast<size_t>(found.length), longest) << what;
            EXPECT_EQ(original.substr(found.offset, found.length), query.substr(0, longest)) << what;
            // Of a few places, the first: the narrowest offset.
            const Bytes prefix = query.substr(0, longest);
            size_t places = 0;
            for (size_t at = original.find(prefix); at != Bytes::npos; at = original.find(prefix, at + 1)) ++places;
            if (places <= 9) {
                EXPECT_EQ(static_cast<size_t>(found.offset), original.find(prefix)) << what;
            }
        }
    }
}

}  // namespace
