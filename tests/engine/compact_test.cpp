// Compact patches: round trips through the product's apply, bodies damaged
// in every way the reader must catch, and a reader of classic patches alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/apply/compact_reader.h"
#include "engine/apply/patch_survey.h"
#include "engine/format/messages.h"
#include "platform/file/file.h"
#include "tests/engine/compact_support.h"
#include "tests/engine/generated_inputs.h"
#include "tests/support/worker_limit.h"

using namespace RorEdar;
using GeneratedInputs::Random;

namespace {

// Makes count pieces of 0 to 30 random bytes, each closed by the delimiter, then turns the other
// bytes into letters. A random byte equal to the delimiter would stay as it is and split its piece
// in two.
Bytes TextOf(Random& rng, int count, char delimiter) {
    Bytes out;
    for (int i = 0; i < count; ++i)
        out += GeneratedInputs::RandomBytes(rng, GeneratedInputs::Pick(rng, 0, 30), 26) + delimiter;
    for (char& c : out)
        if (c != delimiter) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    return out;
}

// Code-like: opcodes and four-byte addresses into the file itself, so that a
// block inserted early shifts every address after it.
Bytes Program(Random& rng, int instructions, int shiftAt = -1, int shift = 0) {
    std::mt19937 shape(7);  // the same instructions for both files
    Bytes out;
    for (int i = 0; i < instructions; ++i) {
        // An instruction takes six bytes: an opcode from 0x40 to 0x4F, a byte from 0 to 3, and a
        // four-byte target below instructions * 6, the file's length without an inserted block.
        out += static_cast<char>(0x40 + shape() % 16);
        out += static_cast<char>(shape() % 4);
        DWORD target = static_cast<DWORD>(shape() % (static_cast<unsigned>(instructions) * 6));
        // With shiftAt 30000 and shift 48, target 29999 stays and 30000 becomes 30048. The target
        // is drawn before it is shifted, and the inserted bytes come from rng, so shape gives both
        // files the same sequence.
        if (shiftAt >= 0 && target >= static_cast<DWORD>(shiftAt)) target += static_cast<DWORD>(shift);
        // Low byte first: 30048 is 0x7560 and is stored as 60 75 00 00.
        for (int b = 0; b < 4; ++b) out += static_cast<char>(target >> (8 * b));
        // The block follows the instruction at offset shiftAt: 30000 is 5000 * 6, so it comes
        // after instruction 5000. To get a block, shiftAt must be a multiple of six inside the
        // file; the default of -1 matches no instruction.
        if (i * 6 == shiftAt) out += GeneratedInputs::RandomBytes(rng, shift);
    }
    return out;
}

struct Shape {
    const char* what;
    Bytes original;
    Bytes newFile;
};

// One generator with a fixed seed serves the whole list in order, so each run gets the same files.
// A new shape that draws from it changes the random shapes listed after it.
std::vector<Shape> Shapes() {
    Random rng(17);
    std::vector<Shape> shapes;
    // The new file is the original after twelve random edits, each made on the result of the one
    // before.
    auto edited = [&](const char* what, Bytes original) {
        Bytes changed = original;
        for (int e = 0; e < 12; ++e) changed = GeneratedInputs::Edit(rng, changed);
        shapes.push_back({what, original, changed});
    };
    edited("all zeros", Bytes(200000, '\0'));
    Bytes alternating(200000, 'a');
    for (size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 'b';
    edited("alternating bytes", alternating);
    Bytes period(200001, 'x');
    for (size_t i = 0; i < period.size(); ++i) period[i] = "xyz"[i % 3];
    edited("three-byte period", period);
    edited("every byte a delimiter", Bytes(100000, '\n'));
    edited("no delimiter", TextOf(rng, 4000, 'q'));
    Bytes lines = TextOf(rng, 4000, '\n');
    std::vector<Bytes> split;
    // TextOf ends its text with the delimiter, so find succeeds for every line and the loop stops
    // exactly at the end of the text. Each piece keeps its newline, so joining them in another
    // order loses no byte.
    for (size_t at = 0, end; at < lines.size(); at = end + 1) {
        end = lines.find('\n', at);
        split.push_back(lines.substr(at, end - at + 1));
    }
    std::shuffle(split.begin(), split.end(), rng);
    Bytes shuffled;
    for (const Bytes& l : split) shuffled += l;
    // Each line of the new file also stands in the original, mostly elsewhere, so copies must jump
    // forwards and backwards.
    shapes.push_back({"shuffled lines", lines, shuffled});
    edited("random", GeneratedInputs::RandomBytes(rng, 150000));
    shapes.push_back({"program-like", Program(rng, 20000), Program(rng, 20000, 30000, 48)});
    // Parsed in pieces side by side: the borders must neither lose nor change a byte.
    shapes.push_back({"program-like over three pieces", Program(rng, 1500000), Program(rng, 1500000, 4000000, 48)});
    // Without an original there is nothing to copy from, and without a new file there is nothing
    // to write, so streams can be empty here.
    shapes.push_back({"empty to something", "", "something"});
    shapes.push_back({"something to empty", "something", ""});
    shapes.push_back({"both empty", "", ""});
    return shapes;
}

// Looks for the marker right after the totals, then for the version byte behind it. The patch must
// reach at least to CompactBodyAt, since compare throws when it starts past the end.
bool IsCompact(const Bytes& patch) {
    return patch.compare(CompactBodyAt, 5, reinterpret_cast<const char*>(CompactMarker), 5) == 0 &&
           patch[CompactBodyAt + 5] == static_cast<char>(CompactVersion);
}

TEST_F(CompactTest, GeneratedInputsRoundTrip) {
    for (unsigned seed = 0; seed < 300; ++seed) {
        Random rng(seed);
        const auto [original, newFile, what] = GeneratedInputs::GeneratePair(seed, rng);
        const Bytes patch = CompactDiff(original, newFile);
        ASSERT_TRUE(IsCompact(patch)) << what;
        // The body must be followed by two end bytes, which the tests of damaged patches count on
        // when they choose where to cut and flip.
        EXPECT_EQ(patch.substr(patch.size() - 2), Bytes("\x0F\x0F")) << what;
        const CompactRun run = ApplyByName(original, patch);
        EXPECT_EQ(run.failures, 0) << what;
        EXPECT_TRUE(run.rebuilt == newFile) << what;
    }
}

TEST_F(CompactTest, ShapesRoundTrip) {
    for (const Shape& shape : Shapes()) {
        const Bytes patch = CompactDiff(shape.original, shape.newFile);
        ASSERT_TRUE(IsCompact(patch)) << shape.what;
        const CompactRun run = ApplyByName(shape.original, patch);
        EXPECT_EQ(run.failures, 0) << shape.what;
        EXPECT_TRUE(run.left) << shape.what;
        EXPECT_TRUE(run.rebuilt == shape.newFile) << shape.what;
    }
}

// The same bytes again on any number of threads: nothing depends on timing
// or on how the work is shared (the largest shape spans three pieces and
// streams of several compression jobs).
TEST_F(CompactTest, SameBytesOnAnyNumberOfThreads) {
    for (const Shape& shape : Shapes()) {
        const Bytes patch = CompactDiff(shape.original, shape.newFile);
        for (const unsigned limit : ComparedWorkerLimits) {
            const WorkerLimitScope threads(limit);
            EXPECT_TRUE(CompactDiff(shape.original, shape.newFile) == patch) << shape.what << " on " << limit;
        }
    }
}

// Shifted addresses become copies with differences: the patch stays far
// below the classic one, whose copies stop at every changed address.
TEST_F(CompactTest, ShiftedAddressesCostLittle) {
    Random rng(3);
    const Bytes original = Program(rng, 20000);
    const Bytes newFile = Program(rng, 20000, 30000, 48);
    const Bytes patch = CompactDiff(original, newFile);
    Write("patch", patch);
    CFile file(Path("patch").c_str(), CFile::modeRead | CFile::typeBinary);
    // DescribeCompactBody reads from the file's current position, so the file must stand at the
    // marker first.
    file.Seek(static_cast<LONG>(CompactBodyAt), CFile::begin);
    const CompactBodyFacts facts = DescribeCompactBody(&file);
    ASSERT_TRUE(facts.compact);
    EXPECT_EQ(facts.failure, nullptr);
    // Both limits matter: some differences show that copies run on over changed addresses, and few
    // literals show that those addresses were not simply inserted. The new block alone brings 48
    // random bytes.
    EXPECT_GT(facts.rawLength[StreamDifferences], 0u);
    EXPECT_LT(facts.rawLength[StreamLiterals], 200u);
    // The new file has 20000 * 6 + 48 = 120048 bytes, so the patch must stay below 6002.
    EXPECT_LT(patch.size(), newFile.size() / 20);
}

// Pieces after the first that lie wholly where they were in the original:
// each starts on the main diagonal there, so none of them becomes literals
// (they did, a whole piece of random bytes each, when a piece began as if
// copying from the original's start).
TEST_F(CompactTest, PiecesInPlaceStayCopies) {
    Random rng(5);
    const Bytes original = GeneratedInputs::RandomBytes(rng, 9 << 20);
    Bytes newFile = original;
    newFile.replace(1000, 40, GeneratedInputs::RandomBytes(rng, 40));
    const Bytes patch = CompactDiff(original, newFile);
    EXPECT_LT(patch.size(), 4096u);
    const CompactRun run = ApplyByName(original, patch);
    EXPECT_EQ(run.failures, 0);
    EXPECT_TRUE(run.rebuilt == newFile);
}

// A stop asked at the first report of the index: it stops there, "Aborting"
// is reported once, the new file goes as literals, and the patch is whole.
TEST_F(CompactTest, StopsInTheIndex) {
    Random rng(8);
    const Bytes original = GeneratedInputs::RandomBytes(rng, 5 << 20);
    Bytes newFile = original;
    newFile.replace(5000, 30, "thirty bytes that were not there");
    Write("original", original);
    Write("new", newFile);
    DADRorEdarCalculator engine;
    std::vector<std::string> log;
    engine.SetReporter(new RecordingReporter(&log, 1));
    {
        CStdioFile o(Path("original").c_str(), ReadFlags);
        CStdioFile n(Path("new").c_str(), ReadFlags);
        CStdioFile p(Path("patch").c_str(), CreateFlags);
        engine.ComputeCompactDiff(&o, &n, &p, nullptr);
        p.Close();
    }
    EXPECT_EQ(Lines(log, "error"), std::vector<std::string>{"error Aborting"});
    EXPECT_EQ(engine.GetFailureCount(), 1);
    // Between the index's start and its end, one report: it did not go on.
    const auto start =
        std::find(log.begin(), log.end(),
                  "start 0 " + std::to_string(original.size()) + " " + std::string(RorEdar::CaptionCompactSorting));
    ASSERT_NE(start, log.end());
    EXPECT_EQ(std::count_if(start, std::find(start, log.end(), "end"),
                            [](const std::string& line) { return line.rfind("progress", 0) == 0; }),
              1);
    const Bytes patch = Read("patch");
    EXPECT_GT(patch.size(), newFile.size());
    const CompactRun run = ApplyByName(original, patch);
    EXPECT_EQ(run.failures, 0);
    EXPECT_TRUE(run.rebuilt == newFile);
}

// A patch of one insert, one copy and one copy with differences: "AB" +
// digits 2..7 + digits 0..3 each plus one.
const Bytes Digits = "0123456789";
// Its 12 bytes come from an insert of 2, a copy of 6 and a copy with differences of 4. The totals
// in a patch are made from this text, so a change to it needs a matching change in GoodStreams.
const Bytes Result = "AB2345671234";

// Differences of count bytes of value, as the stream stores them.
Bytes Pairs(int count, char value) {
    Bytes out;
    // A pair is a varint counting the unchanged bytes before the next difference, then the amount
    // to add. The count is 0 here, so the differences touch consecutive bytes.
    for (int i = 0; i < count; ++i) out += Bytes(1, '\0') + value;
    return out;
}

// A distance counts from where the last copy ended in the original, starting at 0. Distance 2
// copies digits 2 to 7 and ends at 8; distance -8 then leads back to 0, where adding 1 to each of
// "0123" gives "1234".
BodyStreams GoodStreams() {
    BodyStreams s;
    s.raw[StreamControls] =
        Control(KindInsert, 2) + Control(KindCopy, 6) + Distance(2) + Control(KindCopyDifferences, 4) + Distance(-8);
    s.raw[StreamDifferences] = Pairs(4, '\x01');
    s.raw[StreamLiterals] = "AB";
    return s;
}

// The totals describe result while the body comes from s, so passing another result makes the two
// disagree without touching the body.
Bytes Patch(const BodyStreams& s, const Bytes& result = Result, const Bytes& tail = "\x0F\x0F") {
    return PatchFor(Digits, result, Body(s) + tail);
}

// Reads a big-endian number, so 00 00 00 0C gives 12. Bytes past the end of a cut patch are
// skipped, not read.
DWORD ReadTotal(const Bytes& patch, size_t at) {
    DWORD value = 0;
    for (size_t i = at; i < at + 4 && i < patch.size(); ++i) value = value << 8 | static_cast<unsigned char>(patch[i]);
    return value;
}

TEST_F(CompactTest, HandBuiltBodyApplies) {
    const CompactRun run = ApplyByName(Digits, Patch(GoodStreams()));
    EXPECT_EQ(run.failures, 0);
    EXPECT_EQ(run.rebuilt, Result);
    Write("patch", Patch(GoodStreams()));
    CFile file(Path("patch").c_str(), CFile::modeRead | CFile::typeBinary);
    file.Seek(static_cast<LONG>(CompactBodyAt), CFile::begin);
    const CompactOutcome checked = CheckCompactBody(&file, 10, 12);
    EXPECT_EQ(checked.failure, nullptr);
    EXPECT_EQ(checked.declaredNewLength, 12);
    EXPECT_EQ(checked.operations[KindInsert], 1);
    EXPECT_EQ(checked.operations[KindCopy], 1);
    EXPECT_EQ(checked.operations[KindCopyDifferences], 1);
    EXPECT_EQ(checked.bytes[KindInsert], 2);
    EXPECT_EQ(checked.bytes[KindCopy], 6);
    EXPECT_EQ(checked.bytes[KindCopyDifferences], 4);
    // The survey that info prints gives the same figures.
    file.Seek(static_cast<LONG>(CompactBodyAt - TotalsBlockLength), CFile::begin);
    const PatchSurvey survey = SurveyPatch(file);
    EXPECT_TRUE(survey.compact);
    EXPECT_EQ(survey.problems, std::vector<std::string>{});
    EXPECT_EQ(survey.inserts, 1);
    EXPECT_EQ(survey.copies, 1);
    EXPECT_EQ(survey.differingCopies, 1);
    EXPECT_EQ(survey.literalBytes, 2);
    EXPECT_EQ(survey.copiedBytes, 10);
}

struct Hostile {
    const char* what;
    Bytes patch;
    const char* message;           // null: any failure
    bool harmlessMayPass = false;  // a flip of what no byte depends on: passes only with the right bytes
};

std::vector<Hostile> HostileBodies() {
    std::vector<Hostile> cases;
    const Bytes good = Patch(GoodStreams());
    const size_t header = CompactBodyAt + CompactMarkerLength;
    const size_t streams = header + CompactHeaderLength;
    // Cut at every place that matters.
    for (size_t at : {CompactBodyAt + 3, header + 2, streams - 1, streams + 3, good.size() - 6, good.size() - 2})
        cases.push_back({"cut", good.substr(0, at), nullptr});
    // Bit flips anywhere in the streams.
    for (size_t at = streams; at < good.size() - 2; at += 3) {
        Bytes flipped = good;
        flipped[at] ^= static_cast<char>(1 << (at % 8));
        cases.push_back({"bit flipped", flipped, nullptr, true});
    }
    auto with = [&](const char* what, auto change, const char* message, const Bytes& result = Result) {
        BodyStreams s = GoodStreams();
        change(s);
        cases.push_back({what, Patch(s, result), message});
    };
    with(
        "a stream states more than the header allows", [](BodyStreams& s) { s.rawLength[StreamLiterals] = 1; },
        MsgCompactStreamTooLarge);
    with(
        "a stream states less than the header says", [](BodyStreams& s) { s.rawLength[StreamLiterals] = 3; },
        MsgCompactCut);
    with(
        "a stream longer than the new file", [](BodyStreams& s) { s.rawLength[StreamDifferences] = 100; },
        MsgCompactLengths);
    with(
        "a body length that does not add up", [](BodyStreams& s) { s.bodyLength = 30; }, MsgCompactLengths);
    with(
        "a body length past the patch's end", [](BodyStreams& s) { s.bodyLength = 300; }, MsgCompactCut);
    with(
        "a body length no new file of 12 bytes allows", [](BodyStreams& s) { s.bodyLength = 100000; },
        MsgCompactLengths);
    with(
        "an empty stream said not to be", [](BodyStreams& s) { s.rawLength[StreamDifferences] = 0; },
        MsgCompactLengths);
    with(
        "a stream not zstd", [](BodyStreams& s) { s.packed[StreamLiterals] = "nonsense"; }, MsgCompactStreamDamaged);
    with(
        "a frame without its checksum", [](BodyStreams& s) { s.packed[StreamLiterals] = Zstd("AB", false); },
        MsgCompactStreamDamaged);
    with(
        "a legacy frame", [](BodyStreams& s) { s.packed[StreamLiterals] = LegacyFrame("AB"); },
        MsgCompactStreamDamaged);
    with(
        "a legacy frame with bytes swapped", [](BodyStreams& s) { s.packed[StreamLiterals] = LegacyFrame("BA"); },
        MsgCompactStreamDamaged);
    with(
        "a window above 2^26", [](BodyStreams& s) { s.packed[StreamLiterals] = ZstdWindow("AB", 27); },
        MsgCompactStreamDamaged);
    with(
        "a skippable frame",
        [](BodyStreams& s) { s.packed[StreamLiterals] = Bytes("\x50\x2A\x4D\x18\x02\0\0\0AB", 10); },
        MsgCompactStreamDamaged);
    with(
        "an insert past the new length", [](BodyStreams& s) { s.raw[StreamControls] = Control(KindInsert, 13); },
        MsgCompactPastNewLength);
    with(
        "a huge length", [](BodyStreams& s) { s.raw[StreamControls] = Control(KindCopy, 1ull << 60) + Distance(0); },
        MsgCompactPastNewLength);
    with(
        "a copy past the original",
        [](BodyStreams& s) { s.raw[StreamControls] = Control(KindInsert, 2) + Control(KindCopy, 6) + Distance(5); },
        MsgCompactPastOriginal);
    with(
        "a copy before the original",
        [](BodyStreams& s) { s.raw[StreamControls] = Control(KindInsert, 2) + Control(KindCopy, 6) + Distance(-1); },
        MsgCompactPastOriginal);
    with(
        "a distance beyond any file",
        [](BodyStreams& s) { s.raw[StreamControls] = Control(KindCopy, 6) + Distance(INT64_MIN); },
        MsgCompactPastOriginal);
    with(
        "a kind that does not exist", [](BodyStreams& s) { s.raw[StreamControls] = Control(3, 2); },
        MsgCompactBadControl);
    with(
        "an operation of no length", [](BodyStreams& s) { s.raw[StreamControls] = Control(KindInsert, 0); },
        MsgCompactBadControl);
    with(
        "a varint that never ends", [](BodyStreams& s) { s.raw[StreamControls] = Bytes(12, '\xFF'); },
        MsgCompactBadControl);
    with(
        "operations that stop short",
        [](BodyStreams& s) { s.raw[StreamControls] = Control(KindInsert, 2) + Control(KindCopy, 6) + Distance(2); },
        MsgCompactShort);
    with(
        "controls left over", [](BodyStreams& s) { s.raw[StreamControls] += Control(KindInsert, 1); },
        MsgCompactLeftover);
    with(
        "literals left over", [](BodyStreams& s) { s.raw[StreamLiterals] = "ABC"; }, MsgCompactLeftover);
    with(
        "differences cut inside a pair",
        [](BodyStreams& s) { s.raw[StreamDifferences] = Pairs(3, '\x01') + Bytes(1, '\0'); }, MsgCompactStreamDamaged);
    with(
        "a zero difference stored", [](BodyStreams& s) { s.raw[StreamDifferences] = Pairs(4, '\0'); },
        MsgCompactStreamDamaged);
    with(
        "a run of zeros past the new length", [](BodyStreams& s) { s.raw[StreamDifferences] = Varint(2000) + "\x01"; },
        MsgCompactStreamDamaged);
    with(
        "differences left over", [](BodyStreams& s) { s.raw[StreamDifferences] = Pairs(5, '\x01'); },
        MsgCompactLeftover);
    with(
        "differences ending early are zeros", [](BodyStreams& s) { s.raw[StreamDifferences] = Pairs(3, '\x01'); },
        MsgCorrupt);
    with(
        "a newer version", [](BodyStreams& s) { s.version = 3; }, MsgUnknownTag);
    with(
        "wrong differences", [](BodyStreams& s) { s.raw[StreamDifferences] = Pairs(4, '\x02'); }, MsgCorrupt);
    cases.push_back({"no end byte", Patch(GoodStreams(), Result, ""), MsgCompactNoEnd});
    cases.push_back({"a wrong end byte", Patch(GoodStreams(), Result, "\x10"), MsgCompactNoEnd});
    // A new length that the operations overrun, one that their literals
    // overrun already, and one they fall short of.
    cases.push_back({"new length too small", Patch(GoodStreams(), Result.substr(0, 5)), MsgCompactPastNewLength});
    cases.push_back({"new length below the literals", Patch(GoodStreams(), "A"), MsgCompactLengths});
    cases.push_back({"new length too large", Patch(GoodStreams(), Result + "xx"), MsgCompactShort});
    return cases;
}

TEST_F(CompactTest, HostileBodiesFailCleanly) {
    for (const Hostile& h : HostileBodies()) {
        const CompactRun run = ApplyByName(Digits, h.patch);
        // A harmless flip may pass, but then the result must be right. Once it fails, it has to
        // meet the same demands as the other cases.
        if (h.harmlessMayPass && run.failures == 0) {
            EXPECT_EQ(run.rebuilt, Result) << h.what;
            continue;
        }
        EXPECT_GT(run.failures, 0) << h.what;
        EXPECT_FALSE(run.left) << h.what;
        // Besides the missing new file, this also catches any other file left in the folder by a
        // failed apply.
        EXPECT_EQ(Names(), (std::vector<std::string>{"original", "patch"})) << h.what;
        if (h.message) {
            EXPECT_NE(std::find(run.log.begin(), run.log.end(), std::string("error ") + h.message), run.log.end())
                << h.what;
        }
        // Checking without the original finds every fault of the body itself.
        if (h.message && h.message != MsgCorrupt) {
            Write("patch", h.patch);
            CFile file(Path("patch").c_str(), CFile::modeRead | CFile::typeBinary);
            file.Seek(static_cast<LONG>(CompactBodyAt), CFile::begin);
            const CompactOutcome checked =
                CheckCompactBody(&file, static_cast<DWORD>(Digits.size()), ReadTotal(h.patch, CompactBodyAt - 8));
            EXPECT_STREQ(checked.failure, h.message) << h.what;
            // The check must put the file back at the start of the body, also when it finds a
            // fault.
            EXPECT_EQ(file.GetPosition(), CompactBodyAt) << h.what;
        }
    }
}

// Damage a real patch: cut it at many places and flip bits all over it.
TEST_F(CompactTest, DamagedRealPatchesFailCleanly) {
    Random rng(5);
    const Bytes original = Program(rng, 3000);
    const Bytes newFile = Program(rng, 3000, 6000, 20) + "tail of new literal bytes";
    const Bytes patch = CompactDiff(original, newFile);
    // The loop ends before the cut that would take only the second end byte and leave the first in
    // place.
    for (size_t at = CompactBodyAt; at < patch.size() - 1; at += 7) {
        const CompactRun run = ApplyByName(original, patch.substr(0, at));
        EXPECT_GT(run.failures, 0) << "cut at " << at;
        EXPECT_FALSE(run.left) << "cut at " << at;
    }
    // The two end bytes are not flipped. Steps of 5 share no factor with 8, so the flips again
    // reach each bit in turn.
    for (size_t at = CompactBodyAt; at < patch.size() - 2; at += 5) {
        Bytes flipped = patch;
        flipped[at] ^= static_cast<char>(0x80 >> (at % 8));
        const CompactRun run = ApplyByName(original, flipped);
        // A flip in what no byte depends on (a frame's window size) may
        // still rebuild the new file; any other fails with nothing left.
        EXPECT_TRUE(run.failures == 0 ? run.rebuilt == newFile : !run.left) << "flip at " << at;
    }
}

// Long streams are decompressed ahead on threads of their own: whatever the
// damage to them, applying reports the same, through the same calls of the
// reporter, as when each is read in place on one thread.
TEST_F(CompactTest, StreamsReadAheadFailAsReadInPlace) {
    Random rng(9);
    const Bytes original = GeneratedInputs::RandomBytes(rng, 1 << 21);
    Bytes newFile = original.substr(0, 3 << 19) + GeneratedInputs::RandomBytes(rng, 3 << 19) + original.substr(3 << 19);
    for (size_t at = 0; at < (3 << 19); at += 3) newFile[at] = static_cast<char>(newFile[at] + 1);
    const Bytes patch = CompactDiff(original, newFile);
    // The streams' raw and packed lengths follow the marker and body length.
    const size_t header = CompactBodyAt + CompactMarkerLength + 4;
    const int streams = CompactStreamsOf(static_cast<unsigned char>(patch[CompactBodyAt + CompactMarkerLength - 1]));
    std::vector<size_t> starts = {header + 8 * static_cast<size_t>(streams)};
    for (int s = 0; s < streams; ++s) {
        EXPECT_TRUE(s == StreamControls || ReadTotal(patch, header + 8 * s) >= (1u << 20)) << "stream " << s;
        starts.push_back(starts.back() + ReadTotal(patch, header + 8 * s + 4));
    }
    struct Damage {
        const char* what;
        int stream;
        size_t from;  // bytes after the frame's header, or before its end; 0: its middle
        bool fromEnd;
    };
    const Damage damages[] = {
        {"nothing", -1, 0, false},
        {"a block's header", StreamLiterals, 3, false},
        {"the middle of the literals", StreamLiterals, 0, false},
        {"the literals' checksum", StreamLiterals, 2, true},
        {"the middle of the differences", StreamDifferences, 0, false},
        {"the differences' last block", StreamDifferences, 40, true},
    };
    for (const Damage& d : damages) {
        Bytes damaged = patch;
        if (d.stream >= 0) {
            const size_t first = starts[d.stream], end = starts[d.stream + 1];
            const size_t at = d.fromEnd ? end - d.from : d.from ? first + 6 + d.from : (first + end) / 2;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        }
        CompactRun inPlace;
        {
            WorkerLimitScope one(1);
            inPlace = ApplyByName(original, damaged);
        }
        const CompactRun ahead = ApplyByName(original, damaged);
        EXPECT_EQ(ahead.log, inPlace.log) << d.what;
        EXPECT_EQ(ahead.failures, inPlace.failures) << d.what;
        EXPECT_EQ(ahead.left, inPlace.left) << d.what;
        EXPECT_EQ(ahead.failures == 0, d.stream < 0) << d.what;
        if (d.stream < 0) {
            EXPECT_TRUE(ahead.rebuilt == newFile);
        }
    }
}

TEST_F(CompactTest, WrongOriginalIsReported) {
    Bytes other = Digits;
    // Digit 7 is the last one taken by the copy of digits 2 to 7, so the changed byte does reach
    // the result.
    other[7] = 'x';
    const CompactRun run = ApplyByName(other, Patch(GoodStreams()));
    EXPECT_FALSE(run.left);
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), std::string("error ") + MsgWrongOriginal), run.log.end());
}

// A reader of classic patches alone meets the reserved tag first: the
// unknown-tag message, a failed check, and nothing left.
TEST_F(CompactTest, ClassicReaderRefusesCompactPatch) {
    Random rng(9);
    const Bytes original = Program(rng, 3000);
    const Bytes newFile = Program(rng, 3000, 6000, 20);
    for (const Bytes& patch : {CompactDiff(original, newFile), Patch(GoodStreams())}) {
        // The size tells the real patch from the small hand-built one, and each needs the original
        // it was made for.
        const Bytes& from = patch.size() > 200 ? original : Digits;
        const CompactRun run = ApplyByName(from, patch, false);
        ASSERT_FALSE(run.log.empty());
        // Only the first error is fixed; others may follow as the reader goes on through bytes it
        // does not know.
        EXPECT_EQ(Lines(run.log, "error ").front(), std::string("error ") + MsgUnknownTag);
        EXPECT_GT(run.failures, 0);
        EXPECT_FALSE(run.left);
    }
}

// Only the whole marker makes a compact body: a reserved tag followed by
// anything else is a classic patch's reserved tag, read as before.
TEST_F(CompactTest, ReservedTagWithoutMarkerStaysClassic) {
    // Near misses: other bytes after the tag, a different last letter, a marker cut short so that
    // the end byte comes next, and a different first byte.
    for (const Bytes& lead : {Hex({0x0C, 0x10, 'A', 'B'}), Hex({0x0C, 'G', 'L', 'C', 'Q', 0x01}),
                              Hex({0x0C, 'G', 'L', 'C'}), Hex({0x0D, 'G', 'L', 'C', 'P', 0x01})}) {
        Write("patch", PatchFor(Digits, "AB", lead + Hex({0x0F})));
        CFile file(Path("patch").c_str(), CFile::modeRead | CFile::typeBinary);
        file.Seek(static_cast<LONG>(CompactBodyAt), CFile::begin);
        EXPECT_FALSE(IsCompactBody(&file));
        // Looking for the marker must not move the file, or the classic reader would start in the
        // wrong place.
        EXPECT_EQ(file.GetPosition(), CompactBodyAt);
        EXPECT_FALSE(DescribeCompactBody(&file).marked);
        EXPECT_EQ(file.GetPosition(), CompactBodyAt);
    }
    // The reserved tag's message, then the insert after it, as a classic reader does.
    Write("original", Digits);
    Write("patch", PatchFor(Digits, "AB", Hex({0x0C, 0x10, 'A', 'B', 0x0F})));
    DADRorEdarCalculator engine;
    std::vector<std::string> log;
    engine.SetReporter(new RecordingReporter(&log));
    {
        CStdioFile o(Path("original").c_str(), ReadFlags);
        CStdioFile n(Path("rebuilt").c_str(), CreateFlags);
        CStdioFile p(Path("patch").c_str(), ReadFlags);
        // ApplyDiff writes to a file that the test opened itself, so the bytes can be read even
        // though an error was reported.
        engine.ApplyDiff(&o, &n, &p, nullptr);
        n.Close();
    }
    EXPECT_EQ(Read("rebuilt"), "AB");
    // Exactly one error: after the reserved tag, reading must pick up again at the next byte.
    EXPECT_EQ(Lines(log, "error "), std::vector<std::string>{std::string("error ") + MsgUnknownTag});
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The fuzz seeds are compact patches of version 1 for the first 4096 bytes
// of the fixtures' original: every one of them still applies.
TEST_F(CompactTest, VersionOneSeedsApply) {
    const Bytes original = ReadFile(std::string(GEARLOFT_DATA_DIR) + "/original.bin").substr(0, 4096);
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GEARLOFT_COMPACT_SEEDS)) {
        const Bytes patch = ReadFile(entry.path().string());
        ASSERT_GT(patch.size(), CompactBodyAt + CompactMarkerLength) << entry.path();
        EXPECT_EQ(static_cast<int>(patch[CompactBodyAt + CompactMarkerLength - 1]), 1) << entry.path();
        const CompactRun run = ApplyByName(original, patch);
        EXPECT_EQ(run.failures, 0) << entry.path();
        EXPECT_EQ(run.rebuilt.size(), ReadTotal(patch, CompactBodyAt - 8)) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 7);
}

}  // namespace
