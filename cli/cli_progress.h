#pragma once
// roredar's reporter. Bars are drawn only on a terminal; elsewhere (a log, a
// pipe) each phase gives one line when it ends, so that a log holds no
// carriage returns. The terminal's settings are left alone and no key is
// read: once a stop signal came (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT), every
// SetProgress answers false, and the run ends by that signal after
// "roredar: Aborting" (FinishRun). Every failure line starts with
// "roredar: "; a failure never ends the process here: the engine stops and
// the command decides the status.
#include <string>

#include "engine/facade/patch_engine.h"

namespace Cli {

struct Options;

enum class ProgressStyle {
    Bars,   // the 40-column bars
    Lines,  // "Pass 2 of 3: done" when a phase ends
    Quiet,  // nothing but failures
};

// Bars when standard error is a terminal, else lines.
ProgressStyle StyleForStandardError();

class CCliProgress : public RorEdar::CPatchProgress {
public:
    explicit CCliProgress(ProgressStyle style) : m_style(style) {}

    void StartPhase(LONG minimum, LONG maximum, const char* caption) override;
    BOOL SetProgress(LONG position) override;
    void ReportError(const char* message) override;
    // A cancel's "Aborting" is written once, whoever would write it next.
    void ReportFailure(RorEdar::FailureKind kind, const char* message) override;
    void EndPhase() override;

private:
    ProgressStyle m_style;
    std::string m_caption;
};

// The style that options ask for: -q, --progress, --no-progress, else by standard error.
ProgressStyle StyleFor(const Options& options);

// Writes "roredar: Aborting" unless it was written, removes pending files
// and ends the process by the stop signal.
[[noreturn]] void EndStopped();
// status, unless a stop was asked: then the run ends by the signal.
int FinishRun(int status);

// The line a failure text of the engine gives: "roredar: " and the text
// without its leading blanks; a second line stays as it is.
std::string FailureLine(const std::string& message);

}  // namespace Cli
