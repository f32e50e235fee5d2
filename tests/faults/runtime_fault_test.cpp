// Faults injected below the runtime services while a patch is computed: a
// mapping the system refuses ends as a lack of memory does (the framework's
// memory exception; roredar says "Out of memory" and exits 255) and leaves
// the folder as it was; a thread that cannot start leaves the work to the
// others, and the patch is the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "engine/calculator.h"
#include "fuzz/fuzz_support.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/runtime_fault_injector.h"

namespace {
// Lines of a few words and numbers, a few MB of them: the original is held in
// mapped memory, and the passes work on several threads.
std::string Lines(std::mt19937& rng, int count) {
    static const char* const words[] = {"gear", "loft", "patch", "block", "segment", "of", "the", "0x1F"};
    std::string out;
    for (int i = 0; i < count; ++i) {
        for (int w = static_cast<int>(rng() % 8) + 1; w > 0; --w) out += std::string(words[rng() % 8]) + " ";
        out += std::to_string(rng() % 100000) + "\n";
    }
    return out;
}

class RuntimeFault : public ::testing::Test {
protected:
    RuntimeFault() {
        std::mt19937 rng(15);
        const std::string original = Lines(rng, 120000);
        std::string changed = original;
        for (int k = 0; k < 200; ++k) changed.insert(rng() % changed.size(), Lines(rng, 1));
        WriteBytes(scratch.Path("original"), original);
        WriteBytes(scratch.Path("new"), changed);
    }

    // roredar diff -q in this process, so that the injector reaches it; what
    // it wrote to standard error.
    ProgramRun Roredar() {
        std::vector<std::string> args{
            "roredar", "diff", "-f", "-q", scratch.Path("original"), scratch.Path("new"), scratch.Path("patch")};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        const std::string errors = scratch.Path(".stderr");
        const int saved = ::dup(2);
        const int sink = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(sink, 2);
        ::close(sink);
        ProgramRun run;
        run.status = Cli::RunCommandLine(static_cast<int>(argv.size()), argv.data());
        ::dup2(saved, 2);
        ::close(saved);
        run.err = ReadBytes(errors);
        ::unlink(errors.c_str());
        return run;
    }

    // ComputeDiff into "patch"; the message of a memory exception, or a
    // description of any other way it ended.
    std::string Compute() {
        DADRorEdarCalculator engine;
        engine.SetReporter(new CRecordingProgress);
        CStdioFile original(scratch.Path("original").c_str(), kReadFlags);
        CStdioFile newFile(scratch.Path("new").c_str(), kReadFlags);
        CStdioFile patch(scratch.Path("patch").c_str(), kCreateFlags);
        try {
            engine.ComputeDiff(&original, &newFile, &patch, nullptr);
        } catch (CException* e) {
            ExceptionGuard guard(e);
            return (dynamic_cast<CMemoryException*>(e) ? "" : "another exception: ") + e->GetErrorMessage().str();
        } catch (const std::exception& e) {
            return std::string("a standard exception: ") + e.what();
        }
        return "no exception";
    }

    CScratchFolder scratch;
};

// First in its program, so that the pool of threads is yet to start them
// (CTest runs each test in a process of its own anyway).
TEST_F(RuntimeFault, ThreadsThatCannotStartChangeNoByte) {
    RuntimeFaultPlan plan;
    plan.failThreadStarts = true;
    ProgramRun faulted;
    {
        CRuntimeFaultInjector injector(plan);
        faulted = Roredar();
        ASSERT_GT(injector.FailedThreadStarts(), 0) << "no thread was started: has this process run the pool before?";
    }
    EXPECT_EQ(faulted.status, Cli::ExitSuccess) << faulted.err;
    const std::string patch = ReadBytes(scratch.Path("patch"));
    ASSERT_EQ(Roredar().status, Cli::ExitSuccess);
    EXPECT_EQ(patch, ReadBytes(scratch.Path("patch")));
}

TEST_F(RuntimeFault, RefusedMappingIsTheMemoryExceptionAndLosesNothing) {
    int mappings = 0;
    {
        CRuntimeFaultInjector counting({});
        ASSERT_EQ(Compute(), "no exception");
        mappings = counting.Mappings();
    }
    ASSERT_GT(mappings, 2) << "too small to be held in mapped memory";
    // Each mapping in turn: the original held in memory, the index's entries,
    // the new file's windows, the block caches of the file layer.
    for (int allowed = 0; allowed < mappings; ++allowed) {
        SCOPED_TRACE("mappings allowed: " + std::to_string(allowed));
        RuntimeFaultPlan plan;
        plan.mappingsBeforeFailure = allowed;
        CRuntimeFaultInjector injector(plan);
        EXPECT_EQ(Compute(), "Out of memory");
        EXPECT_GT(injector.FailedMappings(), 0);
    }

    // roredar over an existing patch: the message, 255, and the patch as it was.
    for (const int allowed : {0, mappings / 2}) {
        SCOPED_TRACE("roredar, mappings allowed: " + std::to_string(allowed));
        WriteBytes(scratch.Path("patch"), kPrecious);
        RuntimeFaultPlan plan;
        plan.mappingsBeforeFailure = allowed;
        CRuntimeFaultInjector injector(plan);
        const ProgramRun run = Roredar();
        EXPECT_GT(injector.FailedMappings(), 0);
        EXPECT_EQ(run.status, Cli::ExitFailure);
        EXPECT_EQ(run.err, "roredar: Out of memory\n");
        EXPECT_EQ(ReadBytes(scratch.Path("patch")), kPrecious);
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"new", "original", "patch"})) << "a file was left";
    }
}
}  // namespace
