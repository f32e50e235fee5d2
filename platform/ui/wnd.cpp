/*
 * Ties window objects to Qt widgets and routes messages and commands between them. A permanent
 * link runs both ways: the object holds a guarded pointer and the widget carries the object's
 * address as a property, while temporary wrappers from GetDlgItem hold only the pointer. Commands
 * climb from a window through its parents to the application until one handles them. Control ids
 * are widget properties too, and -1 stands for no id.
 */
#include "platform/ui/wnd.h"

#include "platform/ui/ddx.h"
#include "platform/ui/dialog_factory.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/widgets.h"
#include "platform/ui/winapp.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {
// Widget properties that link a widget to its control id and window object.
constexpr const char* kControlId = "afxControlId";
constexpr const char* kWindowObject = "afxWindowObject";
}  // namespace

CWnd::~CWnd() { Detach(); }

BOOL CWnd::Attach(QWidget* widget, CWnd* parent) {
    if (!widget) return FALSE;
    // The old widget must lose its link first, or it would still name this object.
    Detach();
    m_hWnd = widget;
    if (parent) m_pParentWnd = parent;
    widget->setProperty(kWindowObject, QVariant::fromValue(static_cast<void*>(this)));
    return TRUE;
}

QWidget* CWnd::Detach() {
    QWidget* widget = m_hWnd.data();
    // The property is cleared only if it names this object; a wrapper, or an object since replaced
    // on the widget, must not cut another's link.
    if (widget && FromHandlePermanent(widget) == this) widget->setProperty(kWindowObject, QVariant());
    m_hWnd.clear();
    return widget;
}

CWnd* CWnd::FromHandlePermanent(const QWidget* widget) {
    if (!widget) return nullptr;
    return static_cast<CWnd*>(widget->property(kWindowObject).value<void*>());
}

void CWnd::SetWindowText(LPCTSTR text) { AfxSetWidgetText(m_hWnd.data(), AfxToQt(text)); }

CString CWnd::GetWindowText() const { return AfxFromQt(AfxWidgetText(m_hWnd.data())); }

void CWnd::SetFocus() {
    if (m_hWnd) m_hWnd->setFocus(Qt::OtherFocusReason);
}

CWnd* CWnd::GetDlgItem(int nID) const {
    QWidget* child = AfxFindControl(m_hWnd.data(), nID);
    if (!child) return nullptr;
    if (CWnd* permanent = FromHandlePermanent(child)) return permanent;
    auto& wrapper = m_tempChildren[nID];
    if (!wrapper) wrapper = std::make_unique<CWnd>();
    // The wrapper is reused for the same id and pointed at the new widget if the control was
    // recreated.
    if (wrapper->m_hWnd != child) {
        wrapper->m_hWnd = child;  // not permanent: DDX_Control may still bind a member to it
        wrapper->m_pParentWnd = const_cast<CWnd*>(this);
    }
    return wrapper.get();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) return OnCommand(wParam, lParam);
    return 0;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    UINT id = LOWORD(wParam);
    int code = static_cast<int>(HIWORD(wParam));
    if (OnCmdMsg(id, code)) return TRUE;
    // Commands (not control notifications) go on to the parent and the application.
    if (code != CN_COMMAND) return FALSE;
    // The topmost window alone asks the application, since a window with a parent hands the
    // command on and returns the parent's answer.
    if (m_pParentWnd) return m_pParentWnd->OnCommand(wParam, 0);
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code);
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
    CString title = caption ? CString(caption) : AfxGetAppName();
    return AfxGetDialogFactory().RunMessageBox(m_hWnd.data(), CString(text), title, type);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    if (!m_hWnd) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

QWidget* AfxFindControl(const QWidget* parent, int nID) {
    if (!parent || nID == -1) return nullptr;
    // findChildren searches at all depths, so controls nested in group boxes or pages are found
    // too.
    for (QWidget* child : parent->findChildren<QWidget*>())
        if (AfxControlId(child) == nID) return child;
    return nullptr;
}

int AfxControlId(const QWidget* widget) {
    QVariant id = widget ? widget->property(kControlId) : QVariant();
    return id.isValid() ? id.toInt() : -1;
}

void AfxSetControlId(QWidget* widget, int nID) {
    if (widget && nID != -1) widget->setProperty(kControlId, nID);
}
