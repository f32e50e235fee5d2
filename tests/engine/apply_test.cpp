/*
 * Exercises applying a patch from end to end on real files. A test writes an original and a patch
 * into the scratch folder, runs the engine over open files, then compares the rebuilt file, the
 * recorded reporter lines and the failure count. Most tests walk a table of cases that pair
 * hand-written operation bytes with the outcome expected, while PatchFor supplies the header
 * totals. The last groups call the engine's number and copy routines directly, and check that
 * declared sizes bound what is written and read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/calculator.h"
#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "tests/engine/apply_support.h"

namespace {
// The expected messages carry the "error " prefix that RecordingReporter puts before the text, so
// they can be compared with whole log lines.
const char* const Corrupt = "error CRC failure : New derived file is corrupt.\nPatch file could be invalid";
const char* const WrongOriginal = "error Original file is not the file the diff was created with.";
const char* const UnknownTag = "error Unknown tag in diff file - possibly created by a more recent RorEdar";

// Ten bytes with the codes 48 to 57, so their sum is 525; that length and sum appear as literal
// totals in the hand-built patches below.
const Bytes Digits = "0123456789";

// output and failures are filled in only once applying has returned, so after an exception they
// keep their empty and zero defaults and only log tells what happened.
struct Outcome {
    Bytes output;
    std::vector<std::string> log;
    int failures = 0;
};

class ApplyTest : public ScratchFolder {
protected:
    // Applies patch to original through open files and a recording reporter.
    // The outcome is kept in m_outcome, whose log survives an exception.
    Outcome Apply(const Bytes& original, const Bytes& patch, DADDiffFileHeader* header = nullptr, int stopAt = 0) {
        m_outcome = Outcome();
        // The reporter gets a pointer to this log, so it must refer to the member itself; a local
        // copy would be lost when ApplyDiff throws out of Apply.
        Outcome& outcome = m_outcome;
        Write("original", original);
        Write("patch", patch);
        DADRorEdarCalculator engine;
        engine.SetReporter(new RecordingReporter(&outcome.log, stopAt));
        ApplyFiles(engine, header);
        outcome.output = Read("new");
        outcome.failures = engine.GetFailureCount();
        return outcome;
    }
    // Applies the files "patch" to "original", writing "new".
    void ApplyFiles(DADRorEdarCalculator& engine, DADDiffFileHeader* header = nullptr) {
        // The new file is opened with modeCreate before the engine looks at the patch. It
        // therefore exists and is empty even when the patch is refused, which lets tests read
        // "new" after a failure.
        CStdioFile originalFile(Path("original").c_str(), CFile::modeRead);
        CStdioFile newFile(Path("new").c_str(), CFile::modeCreate | CFile::modeReadWrite);
        CFile patchFile(Path("patch").c_str(), CFile::modeRead);
        engine.ApplyDiff(&originalFile, &newFile, &patchFile, header);
        // Closed before returning so that buffered output has reached the disk when the caller
        // reads the file back.
        newFile.Close();
    }
    Outcome m_outcome;
};
}  // namespace

TEST_F(ApplyTest, WorkedExampleRebuildsTheLetteredDigits) {
    // After the 11-byte signature come four 4-byte totals: length and sum of the original, then of
    // the new file. The new sum is 525 + 65 + 66 + 67 + 68 = 791. The operations insert "AB"
    // (0x10), copy 10 bytes from offset 0 (0x93), insert "CD" and end.
    const Bytes patch = Hex({0x52, 0x6F, 0x72, 0x45, 0x64, 0x61, 0x72, 0x30, 0x30, 0x30, 0x31,  // "RorEdar0001"
                             0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x02, 0x0D,                    // 10, 525
                             0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x03, 0x17,                    // 14, 791
                             0x10, 0x41, 0x42, 0x93, 0x00, 0x00, 0x10, 0x43, 0x44, 0x0F, 0x0F});
    ASSERT_EQ(patch.size(), 38u);
    Outcome outcome = Apply(Digits, patch);
    EXPECT_EQ(outcome.output, "AB0123456789CD");
    EXPECT_EQ(outcome.failures, 0);
    // The checking phase reports position 0 for its only block. The apply phase reports nothing
    // because its 11 operation bytes stay below the 256-byte reporting step.
    EXPECT_EQ(outcome.log,
              (std::vector<std::string>{"start 0 10 Checking:", "progress 0", "end", "start 0 38 Apply diff:", "end"}));
}

// Every length form and offset width, decoded from the bytes the format
// gives, against an original whose every position is distinguishable.
TEST_F(ApplyTest, DecodesEveryFormAndOffsetWidth) {
    // Just long enough for the largest copy from the first offset that needs four bytes:
    // 0x01000000 + 1052688 is exactly the end of the file.
    Bytes original(0x01000000 + 1052688, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>((i * 7) ^ (i >> 8) ^ (i >> 16));
    auto from = [&](size_t offset, size_t length) { return original.substr(offset, length); };
    auto literal = [](size_t length) {
        Bytes text(length, '\0');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        return text;
    };
    struct Case {
        const char* name;
        Bytes operations;
        Bytes result;
    };
    // The low half of the first byte picks the operation, length form and offset width; the high
    // half holds the top bits of the length less the form's minimum. For 0x17 0x1B the length is
    // 0x11B + 17 = 300, followed by a 3-byte offset. The short, medium and long forms start at 1,
    // 17 and 4113, so their largest lengths are 16, 4112 and 1052688.
    const Case cases[] = {
        {"insert 16, short maximum", Hex({0xF0}) + literal(16), literal(16)},
        {"insert 17, medium minimum", Hex({0x01, 0x00}) + literal(17), literal(17)},
        {"insert 4112, medium maximum", Hex({0xF1, 0xFF}) + literal(4112), literal(4112)},
        {"insert 4113, long minimum", Hex({0x02, 0x00, 0x00}) + literal(4113), literal(4113)},
        {"insert 5000", Hex({0x02, 0x03, 0x77}) + literal(5000), literal(5000)},
        {"copy 16 from 0xFFFF", Hex({0xF3, 0xFF, 0xFF}), from(0xFFFF, 16)},
        {"copy 17 from 0x10000", Hex({0x07, 0x00, 0x01, 0x00, 0x00}), from(0x10000, 17)},
        {"copy 300 from 0x012345", Hex({0x17, 0x1B, 0x01, 0x23, 0x45}), from(0x12345, 300)},
        {"copy 1052688 from 0x01000000", Hex({0xFB, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}), from(0x01000000, 1052688)},
        {"any width for any offset", Hex({0x09, 0x00, 0x00, 0x00, 0x05, 0x16, 0x00, 0x00, 0x05}),
         from(5, 1) + from(5, 2)},
        {"copies in any order, overlapping", Hex({0x43, 0x00, 0x08, 0x43, 0x00, 0x06}), from(8, 5) + from(6, 5)},
    };
    // Written once, outside the loop, because it is over 17 MB; this is why the loop calls
    // ApplyFiles itself instead of Apply, which rewrites both inputs.
    Write("original", original);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("patch", PatchFor(original, c.result, c.operations + Hex({0x0F})));
        std::vector<std::string> log;
        DADRorEdarCalculator engine;
        engine.SetReporter(new RecordingReporter(&log));
        ApplyFiles(engine);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print results of up to a
        // megabyte.
        EXPECT_TRUE(Read("new") == c.result);
        EXPECT_EQ(Lines(log, "error "), std::vector<std::string>{});
    }
}

// How the operation stream ends, and what is read after the end.
TEST_F(ApplyTest, EndAndReservedBytes) {
    struct Case {
        const char* name;
        Bytes operations;
        Bytes result;
        std::vector<std::string> errors;
    };
    // The high half 9 means length 10, and the offset is 0, so this single operation rebuilds
    // Digits.
    const Bytes copyAll = Hex({0x93, 0x00, 0x00});
    // Only the low half of a tag counts for ending and for reserved tags: 0x1F and 0xFF end the
    // stream as 0x0F does, and 0xFD is reported like 0x0C. The bytes 0x10 'x' 'y' placed after an
    // end would insert "xy" if they were read, so both the output and the error list would show
    // it.
    const Case cases[] = {
        {"single end byte", copyAll + Hex({0x0F}), Digits, {}},
        {"two end bytes", copyAll + Hex({0x0F, 0x0F}), Digits, {}},
        {"0x1F ends", copyAll + Hex({0x1F}) + Hex({0x10, 'x', 'y'}), Digits, {}},
        {"0xFF ends", copyAll + Hex({0xFF}) + Hex({0x10, 'x', 'y'}), Digits, {}},
        {"garbage after the end is never read", copyAll + Hex({0x0F, 0x0C, 0x0D, 0xFF, 0x22}), Digits, {}},
        {"no end byte at all", copyAll, Digits, {}},
        {"reserved tags consume only themselves",
         Hex({0x10, 'A', 'B', 0x0C, 0xFD, 0x93, 0x00, 0x00, 0x0E, 0x0F}),
         "AB" + Digits,
         {UnknownTag, UnknownTag, UnknownTag}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Apply(Digits, PatchFor(Digits, c.result, c.operations));
        EXPECT_EQ(outcome.output, c.result);
        EXPECT_EQ(Lines(outcome.log, "error "), c.errors);
        EXPECT_EQ(outcome.failures, static_cast<int>(c.errors.size()));
    }
}

// Patches cut short anywhere, and patches that do not fit the original.
TEST_F(ApplyTest, DamagedPatchesAreReportedAtTheEnd) {
    // The totals end at byte 27, so cutting at 27 + 2 leaves the insert tag and 'A' but not 'B'.
    const Bytes good = PatchFor(Digits, "AB" + Digits, Hex({0x10, 'A', 'B', 0x93, 0x00, 0x00, 0x0F}));
    struct Case {
        const char* name;
        Bytes original;
        Bytes patch;
        Bytes output;
        std::vector<std::string> errors;
    };
    // A number cut short is built from the bytes present: 0x39 wants a 4-byte offset, gets two
    // zero bytes and copies from 0. The zero-literal case shows that length is checked as well as
    // sum, since three zero bytes have the same sum as four. In the 0x20 offset case nothing is
    // written and the declared length is 0, yet asking for a byte that isn't due is still a
    // failure. Swapping two digits keeps both totals of the original, so that mismatch goes
    // unreported.
    const Case cases[] = {
        {"ends inside the totals", Digits, good.substr(0, 11 + 6), "", {WrongOriginal, Corrupt}},
        {"ends right after the totals", Digits, good.substr(0, 27), "", {Corrupt}},
        {"ends inside a medium length: dropped", Digits, PatchFor(Digits, "", Hex({0x01})), "", {}},
        {"ends inside a long length: dropped", Digits, PatchFor(Digits, "", Hex({0x05, 0x00})), "", {}},
        {"ends inside an offset: the bytes read form it",
         Digits,
         PatchFor(Digits, "0123", Hex({0x39, 0x00, 0x00})),
         "0123",
         {}},
        {"ends inside literal bytes", Digits, good.substr(0, 27 + 2), "A", {Corrupt}},
        {"cut inside trailing zero literals",
         Digits,
         PatchFor(Digits, Bytes(4, '\0'), Hex({0x30, 0, 0, 0})),
         Bytes(3, '\0'),
         {Corrupt}},
        {"copy reaching past the original's end",
         Digits,
         PatchFor(Digits, Digits + "\0\0", Hex({0xB3, 0x00, 0x00, 0x0F})),
         Digits,
         {Corrupt}},
        {"offset beyond the original's end",
         Digits,
         PatchFor(Digits, "", Hex({0x03, 0x00, 0x20, 0x0F})),
         "",
         {Corrupt}},
        {"a wrong original of the same length and sum passes unseen",
         "1023456789",
         PatchFor(Digits, "AB", Hex({0x10, 'A', 'B', 0x0F})),
         "AB",
         {}},
        {"wrong original", "01234", good, "AB01234", {WrongOriginal, Corrupt}},
        {"wrong original, new file still right",
         "xyz",
         PatchFor(Digits, "AB", Hex({0x10, 'A', 'B', 0x0F})),
         "AB",
         {WrongOriginal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Apply(c.original, c.patch);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(Lines(outcome.log, "error "), c.errors);
        EXPECT_EQ(outcome.failures, static_cast<int>(c.errors.size()));
    }
}

TEST_F(ApplyTest, BadSignatureIsReportedAndRethrownBeforeAnyWrite) {
    struct Case {
        const char* name;
        Bytes patch;
        const char* signature;
        int cause;
    };
    // The cause tells a signature that differs (badSchema) from a file that ends before the
    // signature is complete (endOfFile): "Quorlen" has 7 of the 8 bytes. The zero-byte case gives
    // its length explicitly, since a plain string constant would stop at the zero.
    const Case cases[] = {
        {"default signature, other patch", PatchFor(Digits, Digits, "", "Quorlend"), nullptr,
         CArchiveException::badSchema},
        {"short file", "Quorlen", "Quorlend", CArchiveException::endOfFile},
        {"empty file", "", nullptr, CArchiveException::endOfFile},
        {"RorEdar0001 read as Quorlend", PatchFor(Digits, Digits, Hex({0x93, 0, 0, 0x0F})), "Quorlend",
         CArchiveException::badSchema},
        {"a zero byte inside the signature", Bytes("Quor\0end", 8) + Bytes(16, '\0'), "Quorlend",
         CArchiveException::badSchema},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null header makes the engine use its default signature; otherwise the test owns the
        // header and checks below that the engine left it usable.
        std::unique_ptr<DADDiffFileHeader> header(c.signature ? new DADDiffFileHeader(c.signature) : nullptr);
        try {
            Apply(Digits, c.patch, header.get());
            ADD_FAILURE() << "no exception";
        } catch (CException* e) {
            // The guard takes hold of the exception before the assertion below, which leaves the
            // function at once when it fails.
            ExceptionGuard guard(e);
            ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CArchiveException)));
            EXPECT_EQ(static_cast<CArchiveException*>(e)->m_cause, c.cause);
        }
        EXPECT_EQ(Read("new"), "");
        // Taken from m_outcome because Apply never returned a value. The single line also shows
        // that the signature is checked before any phase starts.
        EXPECT_EQ(m_outcome.log, std::vector<std::string>{"error Incorrect difference header"});
        if (header) {
            EXPECT_EQ(header->GetSignature(), c.signature);  // still the caller's, still valid
        }
    }
}

TEST_F(ApplyTest, ProgressPositions) {
    struct Case {
        const char* name;
        Bytes original;
        Bytes operations;
        std::vector<std::string> progress;  // in order, both phases
    };
    // The length is 0x11B + 17 = 300, so tag, length byte and literals take 302 bytes.
    const Bytes insert300 = Hex({0x11, 0x1B}) + Bytes(300, 'z');
    // Checking reports the position before each 4096-byte block, so a 4097th byte brings a second
    // report. Applying counts operation bytes without the 27 bytes before them, and looks at the
    // count only after reading a tag: the insert passes 256 unreported, then the end byte makes it
    // 303. One-byte reserved tags let reports fall exactly on 256 and 512.
    const Case cases[] = {
        {"empty original, end byte only", "", Hex({0x0F}), {}},
        {"4096 bytes: one report", Bytes(4096, 'a'), Hex({0x0F}), {"progress 0"}},
        {"4097 bytes: two reports", Bytes(4097, 'a'), Hex({0x0F}), {"progress 0", "progress 4096"}},
        {"reports only after an operation byte", "", insert300 + Hex({0x0F}), {"progress 303"}},
        {"every 256 bytes or more", "", Bytes(600, '\x0C') + Hex({0x0F}), {"progress 256", "progress 512"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Apply(c.original, PatchFor(c.original, "", c.operations));
        EXPECT_EQ(Lines(outcome.log, "progress"), c.progress);
        // The apply phase's maximum is the whole patch file.
        const std::string applyStart = "start 0 " + std::to_string(27 + c.operations.size()) + " Apply diff:";
        EXPECT_NE(std::find(outcome.log.begin(), outcome.log.end(), applyStart), outcome.log.end());
    }
}

TEST_F(ApplyTest, EmptyFilesReportNothing) {
    Outcome outcome = Apply("", PatchFor("", "", Hex({0x0F})));
    EXPECT_EQ(outcome.log, (std::vector<std::string>{"start 0 0 Checking:", "end", "start 0 28 Apply diff:", "end"}));
    EXPECT_EQ(outcome.failures, 0);
}

TEST_F(ApplyTest, StopRequestIsReportedAndTheRunGoesOn) {
    // The first report of each phase asks to stop.
    Outcome outcome =
        Apply(Bytes(5000, 'a'), PatchFor(Bytes(5000, 'a'), "", Bytes(300, '\x0C') + Hex({0x0F})), nullptr, 1);
    std::vector<std::string> errors = Lines(outcome.log, "error ");
    // Must stop the test when it fails, because the next line indexes the list.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "error Aborting");
    // The 300 reserved tags are all still reported, which proves that parsing went on after the
    // stop request.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), std::string(UnknownTag)), 300);
    // With stopAt 1 the reporter answers false to each call, and each false answer is reported
    // anew. Checking 5000 bytes makes calls at 0 and 4096, and the 301 operation bytes make one at
    // 256.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), std::string("error Aborting")), 3);  // 0, 4096, 256
}

TEST_F(ApplyTest, NoReporterNeitherShowsNorStopsButStillCounts) {
    Write("original", Digits);
    // The insert alone gives the declared new file, so the reserved tag 0x0C is the one failure to
    // be counted.
    Write("patch", PatchFor(Digits, "AB", Hex({0x10, 'A', 'B', 0x0C, 0x0F})));
    DADRorEdarCalculator engine;
    engine.SetReporter(nullptr);
    ApplyFiles(engine);
    EXPECT_EQ(engine.GetFailureCount(), 1);
    EXPECT_EQ(engine.GetReporter(), nullptr);
}

namespace {
class StreamRoutines : public ScratchFolder {};
}  // namespace

TEST_F(StreamRoutines, BigEndianNumbers) {
    const std::string path = Path("numbers");
    DADRorEdarCalculator engine;
    struct WriteCase {
        DWORD value;
        LONG count;
        Bytes bytes;
    };
    // The count is the width written, not the value's own: 258 in 6 bytes gets leading zeros, in 1
    // byte keeps just its low byte 2, and a count of zero or less writes nothing.
    for (const WriteCase& c :
         {WriteCase{258, 6, Hex({0, 0, 0, 0, 1, 2})}, WriteCase{258, 1, Hex({2})}, WriteCase{258, 0, ""},
          WriteCase{258, -3, ""}, WriteCase{0x12345678, 3, Hex({0x34, 0x56, 0x78})}}) {
        {
            CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
            engine.WriteBigEndian(c.value, &file, c.count);
            file.Close();
        }
        EXPECT_EQ(Read("numbers"), c.bytes) << c.value << " in " << c.count;
    }
    struct ReadCase {
        Bytes bytes;
        LONG count;
        DWORD value;
    };
    // A short read yields the number formed by the bytes present, without shifting it to full
    // width: 1, 2 read as four bytes is 258, and an empty file gives 0. Cut-off patches rely on
    // this. Bytes past the count are left alone.
    for (const ReadCase& c : {ReadCase{Hex({1, 2}), 4, 258}, ReadCase{"", 4, 0}, ReadCase{Hex({1, 2}), 0, 0},
                              ReadCase{Hex({0xFF, 0xFF, 0xFF, 0xFF, 0x11}), 4, 0xFFFFFFFF},
                              ReadCase{Hex({0x01, 0x00, 0x00}), 3, 0x10000}}) {
        Write("numbers", c.bytes);
        CFile file(path.c_str(), CFile::modeRead);
        EXPECT_EQ(engine.ReadBigEndian(&file, c.count), c.value);
    }
}

TEST_F(StreamRoutines, CopyWithSumWrapsAndStopsAtTheSourceEnd) {
    // Bytes of 0xFF show that the sum treats bytes as unsigned; taken as signed, each would
    // subtract 1.
    const Bytes data = Bytes(5000, '\xFF') + Hex({1});
    const std::string from = Write("from", data), to = Path("to");
    DADRorEdarCalculator engine;
    {
        CFile source(from.c_str(), CFile::modeRead);
        CFile destination(to.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        // The sum is added to the caller's value. The 5000 bytes of 255 bring it to 0xFFFFFFFF,
        // and the final byte of 1 wraps it to 0.
        DWORD sum = 0xFFFFFFFFu - 5000u * 255u;
        engine.CopyWithSum(100000, &source, &destination, sum);  // more than there is
        EXPECT_EQ(sum, 0u);                                      // wrapped exactly to zero
        engine.CopyWithSum(0, &source, &destination, sum);
        engine.CopyWithSum(-5, &source, &destination, sum);
        EXPECT_EQ(sum, 0u);
        destination.Close();
    }
    EXPECT_EQ(Read("to"), data);
}

// A small patch cannot ask for unbounded output: nothing is written past the
// declared new length, the original is not read past it, and the stream is
// still parsed to its end so that the failure is reported.
TEST_F(ApplyTest, OutputStopsAtTheDeclaredLength) {
    Bytes original(65536, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i % 251);
    Bytes bomb;
    // Each 7-byte operation asks for the longest copy, so about 700 KB of patch requests roughly
    // 105 GB.
    for (int i = 0; i < 100000; ++i) bomb += Hex({0xFB, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00});  // 1 MB each
    // Static because the replacement below has to be a lambda without captures to convert to a
    // plain function pointer. It is reset separately, as a static keeps its value if the test runs
    // again in the same process.
    static long long originalBytesRead;
    originalBytesRead = 0;
    // Counts the bytes read from the original alone, recognised by its size of 65536. The patch
    // and new file have other sizes, so their reads don't count.
    ActiveFileSysCalls().pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
        ssize_t got = ::pread(fd, buffer, count, offset);
        struct stat st;
        if (got > 0 && ::fstat(fd, &st) == 0 && st.st_size == 65536) originalBytesRead += got;
        return got;
    };
    Outcome outcome = Apply(original, PatchFor(original, original.substr(0, 10), bomb + Hex({0x0F})));
    // The call table is shared, so the system's own calls must be put back before other code uses
    // files.
    ActiveFileSysCalls() = SystemFileSysCalls();
    EXPECT_EQ(outcome.output, original.substr(0, 10));
    // The ten bytes written are right, yet the patch is reported as corrupt because its operations
    // ask for more than the declared length.
    EXPECT_EQ(Lines(outcome.log, "error "), std::vector<std::string>{Corrupt});
    EXPECT_LE(originalBytesRead, 2 * 65536);  // the checking pass, and one window

    // Literals past the bound are skipped, and the operation after them is read.
    const Bytes literal(4113, 'L');
    // Five literals are written and 4108 skipped. 'L' is 0x4C, whose low half is a reserved tag,
    // so any literal mistaken for an operation would add another unknown-tag error to the single
    // one expected.
    outcome = Apply(Digits, PatchFor(Digits, "LLLLL", Hex({0x02, 0x00, 0x00}) + literal + Hex({0x0C, 0x0F})));
    EXPECT_EQ(outcome.output, "LLLLL");
    EXPECT_EQ(Lines(outcome.log, "error "), (std::vector<std::string>{UnknownTag, Corrupt}));
}

TEST_F(ApplyTest, SizesBeyondTheEngineAreRefusedBeforeAnyWrite) {
    const Bytes ops = Hex({0x93, 0x00, 0x00, 0x0F});
    struct Case {
        const char* name;
        Bytes patch;
        bool hugeOriginal;
        std::string message;
    };
    const std::string declares = "error Patch file declares a file too large (2 GiB or more): ";
    // 0x80000000 is the first length that doesn't fit a signed 32-bit number. In the third case
    // the totals are fine and the file on disk is too large; its size is refused before checking
    // starts, so no wrong-original error appears.
    const Case cases[] = {
        {"declared original of 2 GiB", PatchBytes("RorEdar0001", 0x80000000u, 525, 10, 525, ops), false,
         declares + Path("patch")},
        {"declared new file of 4 GiB - 1", PatchBytes("RorEdar0001", 10, 525, 0xFFFFFFFFu, 525, ops), false,
         declares + Path("patch")},
        {"original of 2 GiB", PatchFor(Digits, Digits, ops), true,
         "error File is too large (2 GiB or more): " + Path("original")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case so that an original enlarged by one case can't affect another,
        // whatever their order.
        Write("original", Digits);
        if (c.hugeOriginal) std::filesystem::resize_file(Path("original"), 0x80000000ull);  // sparse
        Write("patch", c.patch);
        std::vector<std::string> log;
        DADRorEdarCalculator engine;
        engine.SetReporter(new RecordingReporter(&log));
        ApplyFiles(engine);
        EXPECT_EQ(log, std::vector<std::string>{c.message});  // no phase was even started
        EXPECT_EQ(Read("new"), "");
        EXPECT_EQ(engine.GetFailureCount(), 1);
    }
}
