// Faults injected below the file layer while a patch is applied by file names
// or computed: each one that stops the run ends with a clear message or file
// exception and leaves the folder as it was; the ones a file layer must absorb
// (short reads, interrupted calls) change no byte of the result.
#include <gtest/gtest.h>

#include "engine/calculator.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "tests/engine/seal_support.h"
#include "tests/faults/fault_injector.h"
#include "tests/faults/fault_support.h"

namespace {
// One engine and one reporter serve every run within a test, so messages pile up until a test
// clears them. The fixture keeps the reporter pointer only to read those messages and never
// deletes it.
class InjectedFault : public ::testing::Test {
protected:
    InjectedFault() { engine.SetReporter(reporter = new CRecordingProgress); }

    // Applies forms.pat (every tag, 62862 bytes out) over an existing new.bin;
    // returns the message of a thrown exception, empty when none.
    std::string ApplyOverExisting(const FaultPlan& plan, int* failedCalls = nullptr,
                                  const std::string& patch = DataPath("forms.pat")) {
        // The old content is written before the injector exists, so the fault cannot hit the
        // setup, and each call starts from the same file whatever the last one left.
        WriteBytes(Target(), kPrecious);
        // Lives until this function returns: the checks that callers make afterwards run without
        // faults, and its counts have to be taken before the return.
        CFaultInjector injector(plan);
        std::string thrown;
        try {
            engine.ApplyDiffByName(DataPath("original.bin").c_str(), Target().c_str(), patch.c_str(), nullptr);
        } catch (CException* e) {
            ExceptionGuard guard(e);
            thrown = e->GetErrorMessage().str();
            // Keeps the empty string free to mean that nothing was thrown.
            if (thrown.empty()) thrown = "(an exception without a message)";
        }
        // Failed and interrupted calls go into one sum, so a caller can ask whether its fault was
        // met without knowing which kind the plan makes.
        if (failedCalls) *failedCalls = injector.FailedCalls() + injector.Interruptions();
        return thrown;
    }
    std::string Target() const { return scratch.Path("new.bin"); }
    // Comparing the whole folder listing, not just looking for the target, is what catches a
    // leftover temporary file under whatever name it has.
    void ExpectNothingLost() const {
        EXPECT_EQ(ReadBytes(Target()), kPrecious);
        EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"new.bin"}) << "a temporary file was left";
    }

    CScratchFolder scratch;
    DADRorEdarCalculator engine;
    CRecordingProgress* reporter = nullptr;
};

struct StoppingFault {
    const char* name;
    FaultPlan plan;
    std::string named;  // the path the message must name
};

FaultPlan DiskFullAfter(long long bytes) {
    FaultPlan plan;
    plan.writeBudget = bytes;
    return plan;
}
}  // namespace

// Runs each fault against a fresh copy of the old file. A fault may surface as an exception or as
// a reported message, so both are joined before the path is looked for.
TEST_F(InjectedFault, EveryStoppingFaultEndsClearlyAndLosesNothing) {
    FaultPlan unreadable, unwritable, sync, rename, space;
    unreadable.unreadablePath = DataPath("original.bin");
    unwritable.unwritableFolder = scratch.Folder();
    sync.failSync = true;
    rename.failRename = true;
    space.freeBytes = 1000;
    const std::string target = Target(), original = DataPath("original.bin"), folder = scratch.Folder();
    // The write budgets stop the 62862-byte output at the start, on both sides of 4096 bytes,
    // midway, and at 62861, where only the last byte is missing.
    const StoppingFault faults[] = {
        {"disk full at once", DiskFullAfter(0), target},
        {"disk full after 1 byte", DiskFullAfter(1), target},
        {"disk full after 4095 bytes", DiskFullAfter(4095), target},
        {"disk full after 4096 bytes", DiskFullAfter(4096), target},
        {"disk full after 30000 bytes", DiskFullAfter(30000), target},
        {"disk full one byte short", DiskFullAfter(62861), target},
        {"original cannot be read", unreadable, original},
        {"folder cannot be written", unwritable, target},
        {"sync fails", sync, target},
        {"rename fails", rename, target},
        {"too little free space", space, folder},
    };
    for (const StoppingFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Without this, front() below would return the message of an earlier fault.
        reporter->m_messages.clear();
        int met = 0;
        std::string thrown = ApplyOverExisting(fault.plan, &met);
        // Guards against an empty pass: a plan that no call ran into would prove nothing about the
        // fault.
        EXPECT_GT(met, 0) << "the fault was never met";
        std::string said = thrown + (reporter->m_messages.empty() ? "" : reporter->m_messages.front());
        EXPECT_NE(said.find(fault.named), std::string::npos) << said;
        EXPECT_TRUE(!thrown.empty() || engine.GetFailureCount() > 0) << "reported as success";
        ExpectNothingLost();
    }
}

TEST_F(InjectedFault, FolderThatCannotBeWrittenNamesTheNewFile) {
    FaultPlan plan;
    plan.unwritableFolder = scratch.Folder();
    EXPECT_FALSE(ApplyOverExisting(plan).empty());
    ASSERT_EQ(reporter->m_messages.size(), 1u);
    // The whole text is compared, its leading space included, so a change to the wording fails
    // here.
    EXPECT_EQ(reporter->m_messages[0], " Cannot open file " + Target());
    ExpectNothingLost();
}

TEST_F(InjectedFault, OriginalThatCannotBeReadNamesTheOriginal) {
    FaultPlan plan;
    plan.unreadablePath = DataPath("original.bin");
    std::string thrown = ApplyOverExisting(plan);
    // Looks at the exception's own text, so a message that only the reporter received would not be
    // enough.
    EXPECT_NE(thrown.find(DataPath("original.bin")), std::string::npos) << thrown;
    ExpectNothingLost();
}

TEST_F(InjectedFault, TooLittleFreeSpaceIsRefusedNamingTheFolder) {
    FaultPlan plan;
    // One byte less than the 62862 the patch produces. The message has to give that needed size as
    // well as the folder.
    plan.freeBytes = 62861;
    ApplyOverExisting(plan);
    ASSERT_EQ(reporter->m_messages.size(), 1u);
    EXPECT_NE(reporter->m_messages[0].find(scratch.Folder()), std::string::npos) << reporter->m_messages[0];
    EXPECT_NE(reporter->m_messages[0].find("62862"), std::string::npos) << reporter->m_messages[0];
    ExpectNothingLost();

    // 128398 bytes free, which is 65536 more than the output. The test shows that ample room is
    // accepted and does not pin the exact threshold.
    plan.freeBytes = 62862 + 65536;  // room enough: the same patch applies
    reporter->m_messages.clear();
    EXPECT_EQ(ApplyOverExisting(plan), "");
    EXPECT_TRUE(reporter->m_messages.empty());
    EXPECT_EQ(ReadBytes(Target()), ReadBytes(DataPath("forms-new.bin")));
}

// Sealed too: its patch digest is read on a thread of its own, through the
// same calls.
TEST_F(InjectedFault, ShortReadsAndInterruptedCallsChangeNoByte) {
    // The sealed patch gets a folder of its own because the listing of scratch must show new.bin
    // and nothing else.
    CScratchFolder patches;
    const std::string sealed = patches.Path("forms-sealed.pat");
    WriteBytes(sealed, WithSeal(ReadBytes(DataPath("forms.pat")), ReadBytes(DataPath("original.bin")),
                                ReadBytes(DataPath("forms-new.bin"))));
    FaultPlan interrupted;
    interrupted.interruptCalls = true;
    // The first plan only interrupts calls. The other three only shorten reads, to chunks of 1, 7
    // and 4095 bytes.
    FaultPlan plans[] = {interrupted, {}, {}, {}};
    plans[1].readChunk = 1;
    plans[2].readChunk = 7;
    plans[3].readChunk = 4095;
    for (const std::string& patch : {DataPath("forms.pat"), sealed}) {
        for (const FaultPlan& plan : plans) {
            SCOPED_TRACE(patch + " " + std::to_string(plan.readChunk));
            int met = 0;
            EXPECT_EQ(ApplyOverExisting(plan, &met, patch), "");
            EXPECT_TRUE(reporter->m_messages.empty());
            EXPECT_EQ(ReadBytes(Target()), ReadBytes(DataPath("forms-new.bin")));
            EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"new.bin"});
            // Only interruptions are checked for having been met; for short reads the equal result
            // is the whole test.
            if (plan.interruptCalls) {
                EXPECT_GT(met, 0);
            }
        }
    }
}

// A patch computed under faults is the patch computed without them, and a
// full disk leaves ComputeDiff as a file exception.
TEST_F(InjectedFault, ComputingUnderFaults) {
    // The injector is declared first and so destroyed last: the three files are opened, used and
    // closed under its plan. The patch is closed explicitly so that it is complete before it is
    // read back, and so that a failure on closing can still reach the caller.
    auto compute = [&](const FaultPlan& plan) {
        CFaultInjector injector(plan);
        CStdioFile original(DataPath("original.bin").c_str(), kReadFlags);
        CStdioFile newFile(DataPath("forms-new.bin").c_str(), kReadFlags);
        CStdioFile patch(scratch.Path("p.pat").c_str(), kCreateFlags);
        engine.ComputeDiff(&original, &newFile, &patch, nullptr);
        patch.Close();
        return ReadBytes(scratch.Path("p.pat"));
    };
    // A default plan gives the reference patch, whose size also sets the last budget below.
    const std::string clean = compute({});
    FaultPlan interrupted;
    interrupted.interruptCalls = true;
    FaultPlan shortReads;
    shortReads.readChunk = 3;
    EXPECT_EQ(compute(interrupted), clean);
    EXPECT_EQ(compute(shortReads), clean);

    // The last budget is one byte less than the patch needs, so even a failure at its very end
    // must be raised.
    for (long long budget : {0LL, 11LL, 27LL, static_cast<long long>(clean.size()) - 1}) {
        SCOPED_TRACE(budget);
        // Stays -1 if nothing is thrown, so a run that wrongly succeeds fails the comparison with
        // diskFull.
        int cause = -1;
        try {
            compute(DiskFullAfter(budget));
        } catch (CFileException* e) {
            ExceptionGuard guard(e);
            cause = e->m_cause;
        }
        EXPECT_EQ(cause, CFileException::diskFull);
    }
}
