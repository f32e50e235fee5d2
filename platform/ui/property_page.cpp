/*
 * Supplies a page's default answers to the sheet and builds its widget from a template. CreatePage
 * makes the controls, connects their clicks, attaches the widget and then calls OnInitDialog,
 * which fills the controls from the members; OnKillActive copies them back.
 */
#include "platform/ui/property_page.h"

#include <QAbstractButton>

#include "platform/ui/dialog_builder.h"
#include "platform/ui/property_sheet.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CWnd)

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption)
    : m_nIDTemplate(nIDTemplate), m_nIDCaption(nIDCaption) {}

CPropertyPage::~CPropertyPage() {
    // The widget's handlers point at this object: it must not outlive it.
    delete Detach();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
BOOL CPropertyPage::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

const DialogTemplate* CPropertyPage::GetTemplate() const { return AfxFindDialogTemplate(m_nIDTemplate); }

CString CPropertyPage::GetCaption() const {
    CString caption;
    // The string resource wins; if there is none or it does not load, the template's caption is
    // used, and without a template the caption is empty.
    if (m_nIDCaption && caption.LoadString(m_nIDCaption)) return caption;
    const DialogTemplate* dialog = GetTemplate();
    return CString(dialog ? dialog->caption : nullptr);
}

BOOL CPropertyPage::CreatePage(CPropertySheet* sheet, QWidget* parent, const QFont& font) {
    const DialogTemplate* dialog = GetTemplate();
    if (!dialog || IsCreated()) return FALSE;
    auto* page = new QWidget(parent);
    page->setFont(font);
    page->setFixedSize(DialogPixelSize(*dialog));
    page->setEnabled(false);  // the sheet enables the page it shows
    CreateDialogItems(*dialog, page);
    // A click reaches the page's message map as WM_COMMAND with BN_CLICKED.
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        int id = AfxControlId(button);
        // A button without an id could not be told apart in the message map.
        if (id == -1) continue;
        // With page as the context object, the connection ends when the widget is deleted.
        // RunHandler drops the click if another handler is still running.
        QObject::connect(button, &QAbstractButton::clicked, page, [this, sheet, id] {
            sheet->RunHandler([this, id] { SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); });
        });
    }
    // Must come before OnInitDialog, whose data exchange looks for the controls below the attached
    // widget.
    Attach(page, sheet);
    OnInitDialog();
    return TRUE;
}
