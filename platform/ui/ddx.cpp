/*
 * Copies text between controls and members in the direction m_bSaveAndValidate gives, and binds
 * window objects to widgets, finding each control by id below the dialog's widget.
 */
#include "platform/ui/ddx.h"

#include "platform/ui/qt_text.h"
#include "platform/ui/widgets.h"
#include "platform/ui/wnd.h"

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    QWidget* control = AfxFindControl(pDX->m_pDlgWnd->GetSafeHwnd(), nIDC);
    if (!control) return;
    if (pDX->m_bSaveAndValidate) value = AfxFromQt(AfxWidgetText(control));
    else AfxSetWidgetText(control, AfxToQt(value));
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control) {
    QWidget* widget = AfxFindControl(pDX->m_pDlgWnd->GetSafeHwnd(), nIDC);
    // An object already bound to this widget is left alone, so repeated exchanges do no harm.
    if (!widget || control.GetSafeHwnd() == widget) return;
    control.Attach(widget, pDX->m_pDlgWnd);
}
