// roredar apply: the engine's ApplyDiffByName with roredar's reporter; with
// --check, ApplyDiff to a stream that keeps nothing, with a reporter that
// lets the run go on, and a status told from what was reported.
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

// Reports as roredar's reporter does, but a failure is kept and the run goes
// on. A stop the user asked for ends it as ever.
class CCheckReporter : public CCliProgress {
public:
    explicit CCheckReporter(ProgressStyle style) : CCliProgress(style, false) {}
    void ReportError(const char* message) override {
        CCliProgress::ReportError(message);
        if (std::strcmp(message, RorEdar::MsgAborting) == 0) std::exit(ExitFailure);
        m_messages.emplace_back(message);
    }
    bool Reported(const char* message) const {
        return std::find(m_messages.begin(), m_messages.end(), message) != m_messages.end();
    }
    bool ReportedAny() const { return !m_messages.empty(); }
    // Any of the compact reader's texts, which all begin alike.
    bool ReportedStarting(const char* start) const {
        return std::any_of(m_messages.begin(), m_messages.end(),
                           [&](const std::string& m) { return m.rfind(start, 0) == 0; });
    }
    bool ReportedOnly(std::initializer_list<const char*> messages) const {
        return std::all_of(m_messages.begin(), m_messages.end(), [&](const std::string& m) {
            return std::find(messages.begin(), messages.end(), m) != messages.end();
        });
    }

private:
    std::vector<std::string> m_messages;
};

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

// What the failures of a dry run say: a damaged patch wins over a wrong
// original. An unsealed patch's new file comes out wrong from a wrong
// original too, so then that is laid to the original.
int CheckStatus(const CCheckReporter& reporter, int failures) {
    using namespace RorEdar;
    if (failures == 0) return ExitSuccess;
    if (reporter.Reported(MsgSealMismatch) || reporter.Reported(MsgSealMisplaced) || reporter.Reported(MsgUnknownTag) ||
        reporter.ReportedStarting(CompactFailureStart))
        return ExitDamaged;
    if (reporter.Reported(MsgWrongOriginal) && reporter.ReportedOnly({MsgWrongOriginal, MsgCorrupt}))
        return ExitMismatch;
    if (reporter.ReportedOnly({MsgCorrupt})) return ExitDamaged;
    return ExitFailure;
}

int Check(const Options& options) {
    DADRorEdarCalculator engine;
    auto* reporter = new CCheckReporter(StyleFor(options));
    engine.SetReporter(reporter);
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
        engine.ApplyDiff(&original, &sink, &patch, &header);
    } catch (CException* e) {
        ExceptionGuard guard(e);
        // The engine has said what went wrong ("Incorrect difference header").
        if (reporter->ReportedAny()) return ExitFailure;
        return Fail(Describe(guard.release()));
    }
    return CheckStatus(*reporter, engine.GetFailureCount());
}
}  // namespace

int RunApply(const Options& options) {
    return RunGuarded([&] {
        if (options.check) return Check(options);
        DADRorEdarCalculator engine;
        UseReporter(engine, options);  // it ends the run on a failure
        engine.RequireSeal(options.requireSeal);
        if (UsesStandardStreams(options)) return ApplyWithStreams(options, engine);
        DADDiffFileHeader header(options.signature.c_str());
        engine.ApplyDiffByName(options.original.c_str(), options.newFile.c_str(), options.patch.c_str(), &header);
        return engine.GetFailureCount() == 0 ? ExitSuccess : ExitFailure;
    });
}

}  // namespace Cli
