#pragma once
// Windows: a CWnd stands for one Qt widget. Widgets belong to Qt's parent
// chain; a CWnd only points at its widget (guarded, so a destroyed widget
// reads as "no window"), except where a class says it owns it.
#include <map>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "platform/core/cstring.h"
#include "platform/ui/cmdtarget.h"

class CDataExchange;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The widget; null before it is created and after it is gone.
    QWidget* GetSafeHwnd() const { return m_hWnd.data(); }
    // Makes this object the widget's permanent window object.
    BOOL Attach(QWidget* widget, CWnd* parent = nullptr);
    QWidget* Detach();
    // The permanent window object of widget, or null.
    static CWnd* FromHandlePermanent(const QWidget* widget);

    void SetWindowText(LPCTSTR text);
    CString GetWindowText() const;
    CWnd* GetParent() const { return m_pParentWnd; }
    // Keyboard focus to this window; kept for it while its window is inactive.
    void SetFocus();
    // The child with control id nID: its permanent object, or a wrapper that
    // this window keeps; null when there is no such child.
    CWnd* GetDlgItem(int nID) const;

    // Delivered at once, to this object's WindowProc.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);
    // FALSE: members to controls; TRUE: controls to members.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    virtual void DoDataExchange(CDataExchange* pDX);

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND: the control id in the low word, the notification in the high.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    QPointer<QWidget> m_hWnd;
    CWnd* m_pParentWnd = nullptr;

private:
    mutable std::map<int, std::unique_ptr<CWnd>> m_tempChildren;
};

// The Qt widget that carries control id nID inside parent, or null.
QWidget* AfxFindControl(const QWidget* parent, int nID);
// Gives widget control id nID (nothing for -1).
void AfxSetControlId(QWidget* widget, int nID);
// The control id of widget; -1 when it has none.
int AfxControlId(const QWidget* widget);
