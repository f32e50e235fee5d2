#include "progress/wiz_progress.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/paint_dispatch.h"

void CWizProgress::StartPhase(LONG minimum, LONG maximum, const char* caption) {
    if (maximum == minimum) maximum = minimum + 1;
    m_minimum = minimum;
    m_maximum = maximum;
    m_marksDrawn = 0;
    if (m_pProgress) {
        m_pProgress->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
        m_pProgress->SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_marksDrawn), 0);
    }
    if (m_pStatus) m_pStatus->SetWindowText(caption);
}

BOOL CWizProgress::SetProgress(LONG position) {
    // Only even positions move the bar; an odd one leaves it where it is.
    if (position % 2 == 0 && m_pProgress)
        m_pProgress->SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<std::intptr_t>(position)), 0);
    AfxPumpPaintMessages();
    return TRUE;
}

void CWizProgress::ReportError(const char* message) {
    // Each text once: a hostile patch can repeat one failure millions of times.
    if (std::find(m_reported.begin(), m_reported.end(), CString(message)) == m_reported.end())
        m_reported.emplace_back(message);
    if (m_pStatus) m_pStatus->SetWindowText(message);
}

void CWizProgress::EndPhase() {
    SetProgress(m_maximum);
    m_minimum = 0;
    m_maximum = 0;
    m_marksDrawn = 0;
}
