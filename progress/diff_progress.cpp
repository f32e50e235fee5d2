/*
 * Draws a console bar of 40 marks per phase: StartPhase sets the range, SetProgress adds the marks
 * now due, and EndPhase completes the bar and clears the range.
 */
#include "progress/diff_progress.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console/console.h"

IMPLEMENT_DYNAMIC(DADDiffProgress, CObject)

void DADDiffProgress::StartPhase(LONG minimum, LONG maximum, const char* caption) {
    _cprintf("%s\r\n", caption);
    _cprintf("________________________________________\r");
    m_minimum = minimum;
    m_marksDrawn = 0;
    m_maximum = maximum == minimum ? minimum + 1 : maximum;
}

BOOL DADDiffProgress::SetProgress(LONG position) {
    // 64-bit intermediates: no 32-bit position or bound can overflow the product.
    long long span = static_cast<long long>(m_maximum) - m_minimum;
    // An empty range means no phase is open.
    if (span == 0) return TRUE;
    // For a range of 0 to 200, position 50 gives 50 * 40 / 200 = 10 marks; going back draws
    // nothing.
    long long due = (static_cast<long long>(position) - m_minimum) * 40 / span;
    while (m_marksDrawn < due) {
        _cprintf("#");
        ++m_marksDrawn;
        if (_kbhit() && _getch() == 3) return FALSE;
    }
    return TRUE;
}

void DADDiffProgress::ReportError(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::exit(-1);
}

void DADDiffProgress::EndPhase() {
    SetProgress(m_maximum);
    _cprintf("\r\n");
    m_minimum = 0;
    m_maximum = 0;
    m_marksDrawn = 0;
}
