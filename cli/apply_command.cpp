// roredar apply: the engine's ApplyDiffByName with roredar's reporter; with
// --check, ApplyDiff to a stream that keeps nothing, letting the run go on
// after a failure, and a status told from the kind of the first.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/apply_streams.h"
#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "engine/calculator.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "progress/diff_progress.h"

namespace Cli {
namespace {

// Takes the new file's bytes and keeps none.
class CDiscardStream : public CFile {
public:
    CDiscardStream() : CFile(0) {}
    void Write(const void*, UINT count) override { m_written += count; }
    DWORD GetPosition() const override { return static_cast<DWORD>(m_written); }
    DWORD GetLength() const override { return static_cast<DWORD>(m_written); }

private:
    unsigned long long m_written = 0;
};

int Check(const Options& options) {
    DADRorEdarCalculator engine;
    // Every failure is written and the run goes on; a stop the user asked for ends it.
    engine.SetReporter(new CCliProgress(StyleFor(options)));
    engine.SetStopRule(DADRorEdarCalculator::StopRule::OnCancel);
    engine.RequireSeal(options.requireSeal);
    CFile patch;
    CStdioFile original;
    CFileException error;
    if (IsStandardInputName(options.patch)) {
        if (int status = ReadStandardInput(patch); status != ExitSuccess) return status;
    } else if (!patch.Open(options.patch.c_str(), ReadOnlySharedFlags, &error)) {
        return FailWithReason(OpenFailureText + options.patch, error);
    }
    if (!original.Open(options.original.c_str(), ReadOnlySharedFlags, &error))
        return FailWithReason(OpenFailureText + options.original, error);
    DADDiffFileHeader header(options.signature.c_str());
    CDiscardStream sink;
    try {
        // The first failure decides: the engine reports a damaged patch before
        // the wrong original that a damaged unsealed patch would also show.
        return VerdictStatus(RunEngine(engine, [&] { engine.ApplyDiff(&original, &sink, &patch, &header); }).kind);
    } catch (CException* e) {
        ExceptionGuard guard(e);
        // The engine has said what went wrong ("Incorrect difference header").
        if (engine.LastFailure()) return VerdictStatus(engine.LastFailure().kind);
        return Fail(Describe(guard.release()));
    }
}
}  // namespace

int RunApply(const Options& options) {
    return RunGuarded([&] {
        if (options.check) return Check(options);
        DADRorEdarCalculator engine;
        UseReporter(engine, options);  // the engine stops at the first failure
        engine.RequireSeal(options.requireSeal);
        if (UsesStandardStreams(options)) return ApplyWithStreams(options, engine);
        DADDiffFileHeader header(options.signature.c_str());
        const RorEdar::Failure& failure = RunEngine(engine, [&] {
            engine.ApplyDiffByName(options.original.c_str(), options.newFile.c_str(), options.patch.c_str(), &header);
        });
        return failure ? ExitFailure : ExitSuccess;
    });
}

}  // namespace Cli
