/*
 * Offers only the Next button when the welcome page becomes active, and moves the focus there
 * before the base class finishes the activation.
 */
#include "wizard/wiz_start.h"

#include "wizard/resources/resource.h"

IMPLEMENT_DYNCREATE(CWizStart, CPropertyPage)

BEGIN_MESSAGE_MAP(CWizStart, CPropertyPage)
END_MESSAGE_MAP()

CWizStart::CWizStart() : CPropertyPage(IDD_WIZSTART) {}

BOOL CWizStart::OnSetActive() {
    GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
    GetParent()->GetDlgItem(ID_WIZNEXT)->SetFocus();  // Space or Enter goes on
    return CPropertyPage::OnSetActive();
}
