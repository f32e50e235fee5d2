#include "cli/cli_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/failure.h"
#include "engine/format/messages.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/console/stop_signals.h"

namespace Cli {
namespace {
constexpr int Marks = 100;         // steps of a phase: its percentages
constexpr int FallbackWidth = 80;  // standard error is no terminal (--progress)
constexpr int LeastBar = 10;       // narrower than this, the percentage alone

int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return FallbackWidth;
}

// "Caption ######______  42%" in one line of the terminal, the last column
// left free so that no terminal wraps it.
void DrawBar(const std::string& caption, long long marks) {
    const int percent = static_cast<int>(marks * 100 / Marks);
    const int room = TerminalWidth() - 1 - static_cast<int>(caption.size()) - 6;
    std::string line = "\r" + caption;
    if (room >= LeastBar) {
        const int filled = static_cast<int>(marks * room / Marks);
        line +=
            " " + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(room - filled), '_');
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, " %3d%%", percent);
    _cprintf("%s%s", line.c_str(), tail);
}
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
    m_minimum = minimum;
    m_marksDrawn = 0;
    m_maximum = maximum == minimum ? minimum + 1 : maximum;
    m_caption = caption;
    if (m_style == ProgressStyle::Bars) DrawBar(m_caption, 0);
}

BOOL CCliProgress::SetProgress(LONG position) {
    long long span = static_cast<long long>(m_maximum) - m_minimum;
    if (span == 0) return TRUE;
    long long due =
        std::clamp((static_cast<long long>(position) - m_minimum) * Marks / span, 0LL, static_cast<long long>(Marks));
    if (due > m_marksDrawn) {
        m_marksDrawn = static_cast<LONG>(due);
        if (m_style == ProgressStyle::Bars) DrawBar(m_caption, due);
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
