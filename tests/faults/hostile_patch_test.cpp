// Every damaged or hostile patch of tests/data, as its MANIFEST describes it:
// applied on open streams, by file names over an existing file, and through
// roredar. Each ends with the expected messages and loses nothing.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/calculator.h"
#include "engine/format/format.h"
#include "engine/format/header.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "tests/faults/fault_injector.h"
#include "tests/faults/fault_support.h"
#include "tests/support/patch_bytes.h"

namespace {
// Checks what the engine and roredar do with damaged patches, driven by rows of tab-separated
// text. LoadManifest turns each row into a PatchCase, and the three HostilePatch tests run once
// for each case: on open streams, by file name, and through the program where it is built. The
// outcome column steers the checks: "ok" compares the result with newFile, "throw" wants an
// exception, and "report" also lets Expected put a free-space refusal in place of the listed
// messages. SetUp gives the engine a recording reporter before any patch is applied, and the tests
// read the messages back from it. The SizeLimit tests build their own inputs around the largest
// file length.
struct PatchCase {
    std::string patch, original, signature, outcome, newFile, fault;
    std::vector<std::string> messages;
};

// A case takes one line of the manifest, so a line break inside a message is spelled there as a
// backslash and an n. Each pass removes one backslash and adds none, so the search from the start
// comes to an end.
std::string Unescape(std::string text) {
    for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
}

void ReadManifest(const std::string& path, std::vector<PatchCase>& cases) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        // getline yields no field after a final tab, so a row whose last column is empty counts as
        // six fields and is refused here.
        if (fields.size() != 7) throw std::runtime_error("bad line in " + path + ": " + line);
        // Column 4 is passed over here because it holds the message list, which the loop below
        // splits.
        PatchCase c{fields[0], fields[1], fields[2], fields[3], fields[5], fields[6], {}};
        // A lone "-" means no messages. The condition does not change inside the loop, so any
        // other text leaves through the break. For "a | b", bar is 1 and gives "a", start becomes
        // 4, and the next search finds no bar, so the rest, "b", is the last message.
        for (size_t start = 0; fields[4] != "-";) {
            size_t bar = fields[4].find(" | ", start);
            c.messages.push_back(Unescape(fields[4].substr(start, bar - start)));
            if (bar == std::string::npos) break;
            start = bar + 3;
        }
        cases.push_back(c);
    }
}

// MANIFEST is written by make-fixtures; FINDINGS, in the same form, holds
// the inputs that fuzzing found, added by hand.
std::vector<PatchCase> LoadManifest() {
    std::vector<PatchCase> cases;
    ReadManifest(DataPath("MANIFEST"), cases);
    ReadManifest(DataPath("FINDINGS"), cases);
    return cases;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of PatchCase.
void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.patch << " on " << c.original << ": " << c.fault; }

// A "*" counts as a wildcard only as the last character, and stands for any ending, even an empty
// one. Elsewhere it is compared literally. An actual message shorter than the prefix does not
// match.
bool MessageMatches(const std::string& expected, const std::string& actual) {
    if (!expected.empty() && expected.back() == '*')
        return actual.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    return expected == actual;
}

void ExpectMessages(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test goes on with its other checks.
    ASSERT_EQ(actual.size(), expected.size()) << (actual.empty() ? "" : actual.front());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(MessageMatches(expected[i], actual[i])) << actual[i] << " vs " << expected[i];
}

// The new length the totals block declares (0 where the patch is too short).
DWORD DeclaredNewLength(const std::string& patch, const std::string& signature) {
    std::string bytes = ReadBytes(DataPath(patch));
    // The new length starts eight bytes after the signature, so the offset moves with the
    // signature's length.
    size_t at = signature.size() + 8;
    DWORD value = 0;
    // The most significant byte comes first: 00 01 00 00 gives 65536. The cast to BYTE keeps a
    // byte of 0x80 or more from being sign-extended over the bytes already gathered.
    for (size_t i = at; i < at + 4 && i < bytes.size(); ++i) value = value << 8 | static_cast<BYTE>(bytes[i]);
    return bytes.size() >= at + 4 ? value : 0;
}

class HostilePatch : public ::testing::TestWithParam<PatchCase> {
protected:
    void SetUp() override {
        engine.SetReporter(reporter = new CRecordingProgress);
        header = std::make_unique<DADDiffFileHeader>(CString(GetParam().signature.c_str()));
    }
    // Null for the default signature, so that the engine's own default is used.
    DADDiffFileHeader* Header() const {
        return GetParam().signature == RorEdar::DefaultSignature ? nullptr : header.get();
    }
    // The messages this case expects with the new file in folder: a declared
    // new file larger than the folder's free space is refused first.
    std::vector<std::string> Expected(const std::string& folder) const {
        const PatchCase& c = GetParam();
        DWORD declared = DeclaredNewLength(c.patch, c.signature);
        struct statvfs st;
        // A declared length above MaxFileLength keeps its manifest messages, since the range is
        // refused whatever the disk holds. f_bavail counts blocks open to ordinary users, in units
        // of f_frsize; the product is taken in 64 bits. With 100 blocks of 4096 bytes, 409600 are
        // free, so a declared 1000000 swaps the whole list for the one message. If statvfs fails,
        // the manifest's messages stand.
        if (c.outcome == "report" && declared <= RorEdar::MaxFileLength && ::statvfs(folder.c_str(), &st) == 0 &&
            static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < declared)
            return {"Not enough free space in " + folder + ": *"};
        std::vector<std::string> messages = c.messages;
        for (std::string& message : messages) {
            // 7 and 8 are the lengths of the two placeholders. Each search starts again from the
            // front, so a path that itself held the placeholder would never let the loop end.
            for (size_t at; (at = message.find("{patch}")) != std::string::npos;)
                message.replace(at, 7, DataPath(c.patch));
            for (size_t at; (at = message.find("{folder}")) != std::string::npos;) message.replace(at, 8, folder);
        }
        return messages;
    }

    // Members are destroyed in reverse order, so the engine is gone before the scratch folder is.
    CScratchFolder scratch;
    DADRorEdarCalculator engine;
    CRecordingProgress* reporter = nullptr;
    std::unique_ptr<DADDiffFileHeader> header;
};
}  // namespace

TEST_P(HostilePatch, OnStreamsEndsAsExpectedWithinTheDeclaredLength) {
    const PatchCase& c = GetParam();
    bool threw = false;
    {
        CStdioFile original(DataPath(c.original).c_str(), kReadFlags);
        CStdioFile newFile(scratch.Path("new").c_str(), kCreateFlags);
        CFile patch(DataPath(c.patch).c_str(), kReadFlags);
        try {
            engine.ApplyDiff(&original, &newFile, &patch, Header());
            // Closing inside the try makes an error on the final close count as a throw, like one
            // from ApplyDiff itself. The enclosing block ends the life of all three streams before
            // the new file is read back.
            newFile.Close();
        } catch (CException* e) {
            ExceptionGuard guard(e);
            threw = true;
        }
    }
    EXPECT_EQ(threw, c.outcome == "throw");
    ExpectMessages(Expected(scratch.Folder()), reporter->m_messages);
    EXPECT_EQ(engine.GetFailureCount(), static_cast<int>(reporter->m_reportCount));

    std::string written = ReadBytes(scratch.Path("new"));
    DWORD declared = DeclaredNewLength(c.patch, c.signature);
    // This bound holds for failed cases too: on open streams a failure may leave part of the new
    // file behind, but never more than the patch declared.
    if (declared <= RorEdar::MaxFileLength) {
        EXPECT_LE(written.size(), declared);
    } else {
        EXPECT_EQ(written.size(), 0u) << "a length out of range must be refused before writing";
    }
    if (c.outcome == "ok") {
        EXPECT_EQ(written, ReadBytes(DataPath(c.newFile)));
    }
}

TEST_P(HostilePatch, ByNameReplacesTheNewFileOnlyOnSuccess) {
    const PatchCase& c = GetParam();
    const std::string target = scratch.Path("new.bin");
    // The target exists beforehand, so a failed run can be told from one that wrote or removed it:
    // the old content must still be there.
    WriteBytes(target, kPrecious);
    bool threw = false;
    try {
        engine.ApplyDiffByName(DataPath(c.original).c_str(), target.c_str(), DataPath(c.patch).c_str(), Header());
    } catch (CException* e) {
        ExceptionGuard guard(e);
        threw = true;
    }
    EXPECT_EQ(threw, c.outcome == "throw");
    ExpectMessages(Expected(scratch.Folder()), reporter->m_messages);
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"new.bin"}) << "a temporary file was left";
    EXPECT_EQ(ReadBytes(target), c.outcome == "ok" ? ReadBytes(DataPath(c.newFile)) : kPrecious);
}

#ifdef GEARLOFT_ROREDAR
TEST_P(HostilePatch, RoredarExitsWithTheFirstMessage) {
    const PatchCase& c = GetParam();
    const std::string target = scratch.Path("new.bin");
    WriteBytes(target, kPrecious);
    ProgramRun run = RunProgram({GEARLOFT_ROREDAR, "apply", "-f", "-q", "--signature", c.signature,
                                 DataPath(c.original), DataPath(c.patch), target});
    std::vector<std::string> expected = Expected(scratch.Folder());
    if (c.outcome == "ok") {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadBytes(target), ReadBytes(DataPath(c.newFile)));
    } else {
        // roredar stops at the first failure, written on a line of its own
        // after "roredar: "; an exception is reported the same way, on one
        // line. The status is the verdict apply --check gives.
        const ProgramRun check = RunProgram({GEARLOFT_ROREDAR, "apply", "--check", "-q", "--signature", c.signature,
                                             DataPath(c.original), DataPath(c.patch)});
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.status, check.status);
        // back() on an empty string is undefined, so this has to stop the test first.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.back(), '\n');
        ASSERT_EQ(run.err.rfind("roredar: ", 0), 0u) << run.err;
        // The prefix "roredar: " is 9 characters, and the final newline makes 10: "roredar: Bad\n"
        // has 13, so 3 are kept from position 9, "Bad".
        const std::string said = run.err.substr(9, run.err.size() - 10);
        // A case without listed messages has no text to compare, so only the shape is checked:
        // exactly one line.
        if (expected.empty()) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_TRUE(MessageMatches(expected.front(), said)) << run.err;
        }
        EXPECT_EQ(ReadBytes(target), kPrecious);
    }
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"new.bin"}) << "a temporary file was left";
}

// info and apply --check agree on the patches whose damage only the reader
// can see: status 3, damaged.
TEST(DamagedPatch, InfoAndCheckSayDamaged) {
    // info is given the patch alone, while apply --check also needs an original.
    for (const char* patch : {"compact-legacy-frame.pat", "compact-header-cut-sealed.pat", "sealed-bad-magic.pat"}) {
        SCOPED_TRACE(patch);
        const ProgramRun info = RunProgram({GEARLOFT_ROREDAR, "info", DataPath(patch)});
        EXPECT_EQ(info.status, 3) << info.out << info.err;
        const ProgramRun check =
            RunProgram({GEARLOFT_ROREDAR, "apply", "--check", "-q", DataPath("original.bin"), DataPath(patch)});
        EXPECT_EQ(check.status, 3) << check.err;
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Manifest, HostilePatch, ::testing::ValuesIn(LoadManifest()),
                         [](const ::testing::TestParamInfo<PatchCase>& test) {
                             std::string name = test.param.patch + "_on_" + test.param.original;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique: "a-b.pat" and "a.b.pat" on the same
                             // original would collide. The cast is needed because isalnum is
                             // undefined for negative values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Positions are 32-bit: an original of 2^31 bytes is refused by name before
// anything is written (a sparse file, so it costs no disk).
TEST(SizeLimit, OriginalOfTwoGiBIsRefusedBeforeWriting) {
    CScratchFolder scratch;
    const std::string original = scratch.Path("huge"), target = scratch.Path("new.bin");
    WriteBytes(original, "");
    ASSERT_EQ(::truncate(original.c_str(), RorEdar::MaxFileLength + 1), 0);
    WriteBytes(target, kPrecious);
    DADRorEdarCalculator engine;
    auto* reporter = new CRecordingProgress;
    engine.SetReporter(reporter);
    // Nothing catches here: the refusal has to arrive as a report, and an exception would fail the
    // test.
    engine.ApplyDiffByName(original.c_str(), target.c_str(), DataPath("base.pat").c_str(), nullptr);
    EXPECT_EQ(reporter->m_messages, std::vector<std::string>{"File is too large (2 GiB or more): " + original});
    EXPECT_EQ(ReadBytes(target), kPrecious);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"huge", "new.bin"}));
#ifdef GEARLOFT_ROREDAR
    ProgramRun run = RunProgram({GEARLOFT_ROREDAR, "diff", "-f", "-q", original, DataPath("digits.txt"), target});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find(original), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(target), kPrecious);
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"huge", "new.bin"}));
#endif
}

// Whatever the patch asks for, no more than 2^31 - 1 bytes are written: here
// 2100 copies of the longest length, into a sink that costs no disk.
TEST(SizeLimit, NewFileNeverPassesTheLargestLength) {
    using namespace RorEdar;
    CScratchFolder scratch;
    std::string original(LongMax, '\0');
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7);
    WriteBytes(scratch.Path("original"), original);
    // The original's true length and sum are declared, so that the complaint expected at the end
    // concerns the new file alone.
    std::string patch = PatchBytes(DefaultSignature, static_cast<DWORD>(LongMax), ByteSum(original),
                                   static_cast<DWORD>(MaxFileLength), 0, "");
    // Built from a list of characters because a string literal would end at the first zero byte
    // and lose the offset.
    const std::string longestCopy = {'\xF5', '\xFF', '\xFF', '\0', '\0'};  // tag 5, 2-byte offset 0
    // The copies must ask for more than MaxFileLength in total, which 2100 of them do only while
    // LongMax is above 1022611. A smaller LongMax would need more copies.
    for (int i = 0; i < 2100; ++i) patch += longestCopy;
    patch += static_cast<char>(EndByte);
    WriteBytes(scratch.Path("patch"), patch);

    DADRorEdarCalculator engine;
    auto* reporter = new CRecordingProgress;
    engine.SetReporter(reporter);
    // Used here only to count: what goes to /dev/null cannot be measured afterwards, so
    // BytesWritten is the one record of how much was written.
    CFaultInjector counter(FaultPlan{});
    {
        CStdioFile originalFile(scratch.Path("original").c_str(), kReadFlags);
        CFile sink("/dev/null", CFile::modeWrite | CFile::typeBinary);
        CFile patchFile(scratch.Path("patch").c_str(), kReadFlags);
        engine.ApplyDiff(&originalFile, &sink, &patchFile, nullptr);
        sink.Close();
    }
    // Equality checks both sides: writing goes right up to the limit and stops there, though the
    // copies ask for more.
    EXPECT_EQ(counter.BytesWritten(), MaxFileLength);
    EXPECT_EQ(reporter->m_messages,
              std::vector<std::string>{"CRC failure : New derived file is corrupt.\nPatch file could be invalid"});
}
