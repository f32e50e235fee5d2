#include "wizard/file_pages.h"

#include <string>

#include "platform/ui/ddx.h"
#include "platform/ui/file_dialog.h"
#include "wizard/resources/resource.h"

namespace {
// The filter text with one more description and pattern before its closing "|".
CString WithFilter(const CString& filter, const char* more) {
    std::string text = filter.str();
    if (!text.empty() && text.back() == '|') text.pop_back();
    return CString(text + more + "|");
}
}  // namespace

BEGIN_MESSAGE_MAP(CWizChooseFile, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CWizChooseFile::CWizChooseFile(UINT nIDTemplate, const BrowseRequest& browse)
    : CPropertyPage(nIDTemplate), m_browse(browse) {}

void CWizChooseFile::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, IDC_PATH, m_strPath); }

// Back always; Next once a path is chosen.
void CWizChooseFile::ShowButtons() {
    GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, m_strPath.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

BOOL CWizChooseFile::OnSetActive() {
    ShowButtons();
    // Every file page starts on its Browse button, so that the same keys do
    // the same on each of them.
    GetDlgItem(IDC_BROWSE)->SetFocus();
    return CPropertyPage::OnSetActive();
}

// A cancelled dialog changes nothing; a chosen file hands the focus to
// Next, so that Enter goes on.
void CWizChooseFile::OnBrowse() {
    CString filter;
    filter.LoadString(m_browse.filterString);
    if (m_browse.moreFilter) filter = WithFilter(filter, m_browse.moreFilter);
    CString proposedName;  // empty means no proposal
    if (m_browse.proposedNameString) proposedName.LoadString(m_browse.proposedNameString);
    CFileDialog dialog(m_browse.openDialog, nullptr, proposedName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter);
    if (dialog.DoModal() == IDCANCEL) return;
    m_strPath = dialog.GetPathName();
    ShowButtons();
    UpdateData(FALSE);
    if (!m_strPath.IsEmpty()) GetParent()->GetDlgItem(ID_WIZNEXT)->SetFocus();
}

// The records keep CPropertyPage as the base that class lookups report.
IMPLEMENT_DYNCREATE(CWizChooseOrg, CPropertyPage)
CWizChooseOrg::CWizChooseOrg() : CWizChooseFile(IDD_WIZCHOOSEORG, {TRUE, IDS_ORIGINAL_FILTER, 0, nullptr}) {}

IMPLEMENT_DYNCREATE(CWizChoosePatch, CPropertyPage)
CWizChoosePatch::CWizChoosePatch()
    : CWizChooseFile(IDD_WIZCHOOSEPATCH, {TRUE, IDS_PATCH_FILTER, 0, "All files (*)|*|"}) {}

IMPLEMENT_DYNCREATE(CWizChooseNewFile, CPropertyPage)
CWizChooseNewFile::CWizChooseNewFile()
    : CWizChooseFile(IDD_WIZCHOOSENEWFILE, {FALSE, IDS_NEWFILE_FILTER, IDS_NEWFILE_NAME, nullptr}) {}
