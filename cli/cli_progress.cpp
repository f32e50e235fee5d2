#include "cli/cli_progress.h"

#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/failure.h"
#include "engine/format/messages.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/stop_signals.h"

namespace Cli {
namespace {
constexpr int BarWidth = 40;
}  // namespace

ProgressStyle StyleForStandardError() { return isatty(STDERR_FILENO) ? ProgressStyle::Bars : ProgressStyle::Lines; }

ProgressStyle StyleFor(const Options& options) {
    return options.quiet        ? ProgressStyle::Quiet
           : options.progress   ? ProgressStyle::Bars
           : options.noProgress ? ProgressStyle::Lines
                                : StyleForStandardError();
}

std::string FailureLine(const std::string& message) {
    size_t start = message.find_first_not_of(' ');
    return "roredar: " + (start == std::string::npos ? std::string() : message.substr(start));
}

void CCliProgress::StartPhase(LONG minimum, LONG maximum, const char* caption) {
    if (m_style == ProgressStyle::Bars) {
        DADDiffProgress::StartPhase(minimum, maximum, caption);
    } else {
        m_minimum = minimum;
        m_marksDrawn = 0;
        m_maximum = maximum == minimum ? minimum + 1 : maximum;
    }
    m_caption = caption;
}

BOOL CCliProgress::SetProgress(LONG position) {
    long long span = static_cast<long long>(m_maximum) - m_minimum;
    if (span == 0) return TRUE;
    long long due = (static_cast<long long>(position) - m_minimum) * BarWidth / span;
    while (m_marksDrawn < due) {
        if (m_style == ProgressStyle::Bars) _cprintf("#");
        ++m_marksDrawn;
    }
    // Asked at every call, not at marks only: the engine calls often, and a
    // stop asked stays asked, whichever call saw it first.
    return Console::StopSignal() == 0;
}

void CCliProgress::ReportError(const char* message) { WriteFailure(FailureLine(message)); }

void CCliProgress::ReportFailure(RorEdar::FailureKind kind, const char* message) {
    ReportError(message);
    if (kind == RorEdar::FailureKind::Cancelled) Console::NoteAbortWritten();
}

void CCliProgress::EndPhase() {
    SetProgress(m_maximum);
    if (m_style == ProgressStyle::Bars) _cprintf("\r\n");
    if (m_style == ProgressStyle::Lines) std::fprintf(stderr, "%s done\n", m_caption.c_str());
    m_minimum = 0;
    m_maximum = 0;
    m_marksDrawn = 0;
    // The engine reads no answer here: a stop asked at the end of a phase
    // (the last one, maybe) ends the run now.
    if (Console::StopSignal() != 0) EndStopped();
}

void EndStopped() {
    if (!Console::AbortWritten()) WriteFailure(FailureLine(RorEdar::MsgAborting));
    Console::EndByStopSignal();
}

int FinishRun(int status) {
    if (Console::StopSignal() != 0) EndStopped();
    return status;
}

}  // namespace Cli
