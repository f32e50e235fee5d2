#pragma once
// Window objects for the controls the wizard drives by name.
#include "platform/ui/wnd.h"

class QProgressBar;

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    CStatic() = default;
};

// A progress bar. PBM_SETRANGE takes both bounds in lParam
// (MAKELPARAM(lower, upper)), each a full 32-bit value.
class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    CProgressCtrl() = default;

    LONG SetPos(LONG position);  // the position before
    LONG GetPos() const;
    void GetRange(LONG& lower, LONG& upper) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    QProgressBar* Bar() const;
};
