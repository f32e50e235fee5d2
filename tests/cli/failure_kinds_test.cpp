// Every text the engine reports, the kind it records beside it, and the exit
// statuses that roredar's commands give for it. The statuses come from the
// kind alone; this table is where a new text or kind gets its row.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/calculator.h"
#include "engine/format/failure.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"
#include "tests/cli/run_roredar.h"
#include "tests/engine/apply_support.h"

namespace {
using RorEdar::FailureKind;

// Exit statuses run from 0 to 255, so -1 can't be mistaken for one. A row that holds it in info
// skips the info run.
constexpr int NoStatus = -1;  // the command has no such case

std::string Data(const std::string& name) { return std::string(GEARLOFT_DATA_DIR) + "/" + name; }

// Rows are filled by position, so the order of the fields matters: message stands before kind, and
// the three statuses follow osError as apply, check, info. A new field belongs at the end with a
// default, as requireSeal has, or every row must change.
struct Row {
    const char* name;
    std::string patch;     // a file of tests/data, or of the scratch folder
    std::string original;  // the same
    std::string message;   // the first text reported; a trailing '*' matches any rest
    FailureKind kind;
    // The errno value recorded with the failure, such as ENOENT; 0 where the failure didn't come
    // from a system call.
    int osError;
    int apply;  // apply ORIGINAL PATCH NEW
    int check;  // apply --check ORIGINAL PATCH
    int info;   // info PATCH ORIGINAL
    // Sets both the engine's RequireSeal and the commands' --require-seal, so the two runs of a
    // row work under the same rule.
    bool requireSeal = false;
};

bool TextMatches(const std::string& expected, const std::string& said) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // "ab*" accepts "ab" and "abc" but not "cab". A lone "*" accepts any text, while an empty
    // expected text goes to the comparison below and accepts only an empty one.
    if (!expected.empty() && expected.back() == '*') return said.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
    return said == expected;
}

class FailureKindsTest : public ScratchFolder {
protected:
    // The engine's first failure when it applies patch to original by name,
    // with a reporter that records and lets the run go on.
    RorEdar::Failure Applied(const Row& row) {
        DADRorEdarCalculator engine;
        std::vector<std::string> log;
        engine.SetReporter(new RecordingReporter(&log));
        engine.RequireSeal(row.requireSeal);
        // Some failures may leave the engine as an exception and others as a plain return. Both
        // end the same way here, because the result is read from LastFailure and not from the
        // exception.
        try {
            engine.ApplyDiffByName(row.original.c_str(), Path("new").c_str(), row.patch.c_str(), nullptr);
        } catch (CException* e) {
            // These exceptions are thrown by pointer, so whoever catches one has to free it with
            // Delete.
            e->Delete();
        }
        // Each row is a failing run, so no new file may remain. The command runs later in the same
        // row use the same name and need it absent too.
        EXPECT_FALSE(std::filesystem::exists(Path("new")));
        return engine.LastFailure();
    }

    // Makes a compact patch and drops its last five bytes. With --no-seal the run has to fail on
    // the compact body itself, not on a seal that no longer matches. The patch must be at least
    // five bytes long: the subtraction is unsigned, and a shorter one would wrap and come back
    // uncut.
    std::string CompactCut() {
        Write("c-old", std::string(3000, 'a') + "the original's own text");
        Write("c-new", std::string(2000, 'a') + "some new text" + std::string(1000, 'b'));
        EXPECT_EQ(RunRoredar(m_dir, {"diff", "-q", "--compact", "--no-seal", "c-old", "c-new", "c.pat"}).status, 0);
        const std::string patch = Read("c.pat");
        return Write("c-cut.pat", patch.substr(0, patch.size() - 5));
    }
};

TEST_F(FailureKindsTest, EveryReportedTextHasItsKindAndItsStatuses) {
    using namespace RorEdar;
    // Never created. It serves once as the patch and once as the original, and the expected text
    // ends with this same path.
    const std::string missing = Path("missing.pat");
    // Statuses follow the kind: WrongOriginal gives 1, Damaged 3, and NotAPatch, Refused and
    // FileError 255. Building the table also runs CompactCut, which writes c-old and the cut patch
    // before the loop needs them.
    const Row rows[] = {
        {"another signature", Data("sig-wrong.pat"), Data("original.bin"), MsgBadHeader, FailureKind::NotAPatch, 0, 255,
         255, 255},
        {"a reserved tag", Data("reserved-0c.pat"), Data("original.bin"), MsgUnknownTag, FailureKind::Damaged, 0, 3, 3,
         3},
        {"a sealed patch, an original with two bytes swapped", Data("sealed.pat"), Data("original-swapped.bin"),
         MsgWrongOriginal, FailureKind::WrongOriginal, 0, 1, 1, 1},
        {"an unsealed patch, another original", Data("base.pat"), Data("digits.txt"), MsgWrongOriginal,
         FailureKind::WrongOriginal, 0, 1, 1, 1},
        {"a wrong new byte sum", Data("wrong-new-sum.pat"), Data("original.bin"), MsgCorrupt, FailureKind::Damaged, 0,
         3, 3, 3},
        {"a copy past the original", Data("copy-past-end.pat"), Data("original.bin"), MsgCorrupt, FailureKind::Damaged,
         0, 3, 3, 3},
        {"totals declaring 2 GiB", Data("too-large-original.pat"), Data("original.bin"),
         std::string(MsgDeclaresTooLarge) + "*", FailureKind::Refused, 0, 255, 255, 255},
        {"no patch file", missing, Data("original.bin"), std::string(MsgCannotOpen) + missing, FailureKind::FileError,
         ENOENT, 255, 255, 255},
        {"no original file", Data("base.pat"), missing, std::string(MsgCannotOpen) + missing, FailureKind::FileError,
         ENOENT, 255, 255, 255},
        {"a damaged seal", Data("sealed-bad-patch-digest.pat"), Data("original.bin"), MsgSealMismatch,
         FailureKind::Damaged, 0, 3, 3, 3},
        {"a damaged seal magic", Data("sealed-bad-magic.pat"), Data("original.bin"), MsgSealMismatch,
         FailureKind::Damaged, 0, 3, 3, 3},
        {"a compact stream in a legacy frame", Data("compact-legacy-frame.pat"), Data("original.bin"),
         MsgCompactStreamDamaged, FailureKind::Damaged, 0, 3, 3, 3},
        {"no seal where one is required", Data("base.pat"), Data("original.bin"), MsgNotSealed, FailureKind::Refused, 0,
         255, 255, NoStatus, true},
        {"a compact body cut short", CompactCut(), Path("c-old"), std::string(CompactFailureStart) + "*",
         FailureKind::Damaged, 0, 3, 3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RorEdar::Failure failure = Applied(row);
        // Comparing names lets a failed row print readable kinds; the std::string makes it a
        // comparison of text, not of pointers.
        EXPECT_EQ(KindName(failure.kind), std::string(KindName(row.kind)));
        EXPECT_EQ(failure.osError, row.osError);
        EXPECT_TRUE(TextMatches(row.message, failure.message)) << failure.message;

        std::vector<std::string> seal;
        if (row.requireSeal) seal.push_back("--require-seal");
        auto run = [&](std::vector<std::string> args) {
            // Options go right after the command's name: "apply -q ..." becomes "apply
            // --require-seal -q ...". So args must hold at least the command.
            args.insert(args.begin() + 1, seal.begin(), seal.end());
            return RunRoredar(m_dir, args).status;
        };
        EXPECT_EQ(run({"apply", "-q", row.original, row.patch, "new"}), row.apply);
        EXPECT_FALSE(std::filesystem::exists(Path("new")));
        EXPECT_EQ(run({"apply", "-q", "--check", row.original, row.patch}), row.check);
        if (row.info != NoStatus) {
            // Called directly and not through run, so info never gets --require-seal; a row that
            // needs the seal has NoStatus here.
            EXPECT_EQ(RunRoredar(m_dir, {"info", row.patch, row.original}).status, row.info);
        }
    }
}

// The new file is the original, or the patch: the file layer refuses to open it.
TEST_F(FailureKindsTest, TheSameFileTwiceIsRefusedInput) {
    const std::string original = Write("o", "the original");
    const std::string patch = Write("p.pat", Slurp(Data("example.pat")));
    DADRorEdarCalculator engine;
    std::vector<std::string> log;
    engine.SetReporter(new RecordingReporter(&log));
    // EXPECT_THROW would swallow a thrown pointer without freeing it. The inner handler therefore
    // deletes the exception and throws an int in its place; no exception, or one of another type,
    // still fails the test.
    EXPECT_THROW(
        {
            try {
                engine.ApplyDiffByName(original.c_str(), original.c_str(), patch.c_str(), nullptr);
            } catch (CFileException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
    EXPECT_EQ(engine.LastFailure().kind, FailureKind::Refused);
    EXPECT_EQ(engine.LastFailure().message, std::string(RorEdar::MsgCannotOpenNew) + original);
    // The refusal has to come before anything is written, since the output's name is the
    // original's own.
    EXPECT_EQ(Read("o"), "the original");
    EXPECT_EQ(RunRoredar(m_dir, {"apply", "-q", "o", "p.pat", "o"}).status, 255);
}

// A folder that cannot hold the declared new file: its free space is faked.
TEST_F(FailureKindsTest, NoRoomForTheNewFile) {
    ActiveFileSysCalls().fstatvfs = [](int, struct statvfs* st) {
        std::memset(st, 0, sizeof *st);
        // Block size 1 with 10 blocks available means 10 bytes free, whichever of the two size
        // fields is multiplied. The 0 returned below reports success, so the figures are taken as
        // real.
        st->f_bsize = st->f_frsize = 1;
        st->f_bavail = 10;
        return 0;
    };
    DADRorEdarCalculator engine;
    std::vector<std::string> log;
    engine.SetReporter(new RecordingReporter(&log));
    engine.ApplyDiffByName(Data("original.bin").c_str(), Path("new").c_str(), Data("base.pat").c_str(), nullptr);
    EXPECT_EQ(engine.LastFailure().kind, FailureKind::NoRoom);
    EXPECT_TRUE(TextMatches(std::string(RorEdar::MsgNoFreeSpace) + "*", engine.LastFailure().message));
    EXPECT_FALSE(std::filesystem::exists(Path("new")));
}

// An input of 2 GiB or more (sparse), and a reporter that asks to stop.
TEST_F(FailureKindsTest, TooLargeAndCancelledWhileComputing) {
    const std::string small = Write("small", std::string(5000, 'x') + "tail");
    // 1ull << 31 is 2147483648, one more than the largest signed 32-bit value; a plain int 1
    // couldn't be shifted that far.
    std::filesystem::resize_file(Write("huge", ""), 1ull << 31);
    struct Case {
        const char* name;
        std::string newFile;
        // Handed to the reporter: 0 lets the run go on, 1 makes it ask to stop.
        int stopAt;
        FailureKind kind;
        std::string message;
    } cases[] = {
        {"too large", Path("huge"), 0, FailureKind::Refused, std::string(RorEdar::MsgTooLarge) + Path("huge")},
        {"cancelled", small, 1, FailureKind::Cancelled, RorEdar::MsgAborting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DADRorEdarCalculator engine;
        std::vector<std::string> log;
        engine.SetReporter(new RecordingReporter(&log, c.stopAt));
        CFile original(small.c_str(), CFile::modeRead);
        CFile newFile(c.newFile.c_str(), CFile::modeRead);
        CReplacementFile patch;
        ASSERT_TRUE(patch.OpenReplacement(Path("p.pat").c_str(), 0644, {&original, &newFile}, nullptr));
        engine.ComputeDiff(&original, &newFile, &patch, nullptr);
        EXPECT_EQ(engine.LastFailure().kind, c.kind);
        EXPECT_EQ(engine.LastFailure().message, c.message);
    }
    EXPECT_EQ(RunRoredar(m_dir, {"diff", "-q", "small", "huge", "p.pat"}).status, 255);
    // Covers the loop too: its replacement files go out of scope after failed runs and must leave
    // nothing under this name.
    EXPECT_FALSE(std::filesystem::exists(Path("p.pat")));
}

// With the stop rule, the engine throws right after the failure that ends
// the run, and reports nothing more.
TEST_F(FailureKindsTest, TheStopRuleEndsTheRunAtItsFailure) {
    struct Case {
        DADRorEdarCalculator::StopRule rule;
        int stopAt;
        bool stops;
        // The number of error lines expected in the log; 0 means the number isn't checked, not
        // that there are none.
        size_t reports;
    } cases[] = {
        {DADRorEdarCalculator::StopRule::Never, 1, false, 0},
        {DADRorEdarCalculator::StopRule::OnCancel, 1, true, 1},
        {DADRorEdarCalculator::StopRule::OnFailure, 0, true, 1},
        {DADRorEdarCalculator::StopRule::OnCancel, 0, false, 2},
    };
    // digits.txt is not the original of base.pat, so a run fails even when nobody cancels. With
    // OnCancel and stopAt 0 that failure is no cancel: the run goes on and logs two errors.
    // OnFailure throws after the first one.
    for (const Case& c : cases) {
        DADRorEdarCalculator engine;
        std::vector<std::string> log;
        engine.SetReporter(new RecordingReporter(&log, c.stopAt));
        engine.SetStopRule(c.rule);
        CFile original(Data("digits.txt").c_str(), CFile::modeRead);
        CFile patch(Data("base.pat").c_str(), CFile::modeRead);
        CReplacementFile newFile;
        ASSERT_TRUE(newFile.OpenReplacement(Path("new").c_str(), 0644, {&original, &patch}, nullptr));
        bool stopped = false;
        try {
            engine.ApplyDiff(&original, &newFile, &patch, nullptr);
        } catch (RorEdar::CStopException* e) {
            e->Delete();
            stopped = true;
        }
        EXPECT_EQ(stopped, c.stops);
        if (c.reports > 0) {
            EXPECT_EQ(Lines(log, "error ").size(), c.reports);
        }
    }
}

}  // namespace
