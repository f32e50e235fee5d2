/*
 * Drives static and progress controls as window objects. CProgressCtrl stores no position or range
 * itself: it reads both from the attached QProgressBar, and changes arrive as PBM_ messages in
 * WindowProc.
 */
#include "platform/ui/controls.h"

#include <algorithm>

#include <QProgressBar>

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

QProgressBar* CProgressCtrl::Bar() const { return qobject_cast<QProgressBar*>(m_hWnd.data()); }

LONG CProgressCtrl::SetPos(LONG position) {
    // Widened through a signed type so that a negative position keeps its sign inside the WPARAM;
    // WindowProc undoes the cast.
    return static_cast<LONG>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(static_cast<std::intptr_t>(position)), 0));
}

LONG CProgressCtrl::GetPos() const {
    QProgressBar* bar = Bar();
    // A bar that was reset holds a value below its minimum, -1 for a range of 0 to 100. That reads
    // as the minimum.
    return bar ? std::max(bar->value(), bar->minimum()) : 0;
}

void CProgressCtrl::GetRange(LONG& lower, LONG& upper) const {
    QProgressBar* bar = Bar();
    lower = bar ? bar->minimum() : 0;
    upper = bar ? bar->maximum() : 0;
}

LRESULT CProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QProgressBar* bar = Bar();
    if (!bar) return CWnd::WindowProc(message, wParam, lParam);
    switch (message) {
    case PBM_SETRANGE: {
        LONG lower, upper;
        // Read before setRange, because the reply carries the old bounds.
        GetRange(lower, upper);
        bar->setRange(LOLONG(lParam), HILONG(lParam));
        return MAKELPARAM(lower, upper);
    }
    case PBM_SETPOS: {
        LONG before = GetPos();
        // A bar clamps positions to its range (Qt would ignore them instead).
        LONG wanted = static_cast<LONG>(static_cast<std::intptr_t>(wParam));
        bar->setValue(std::clamp(wanted, static_cast<LONG>(bar->minimum()), static_cast<LONG>(bar->maximum())));
        return before;
    }
    case PBM_GETPOS: return GetPos();
    default: return CWnd::WindowProc(message, wParam, lParam);
    }
}
