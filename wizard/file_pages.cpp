#include "wizard/file_pages.h"

#include "platform/ui/ddx.h"
#include "platform/ui/file_dialog.h"
#include "wizard/resources/resource.h"

namespace {
// The three pages share their behaviour; only the dialog they open differs.
struct BrowseRequest {
    BOOL openDialog;
    UINT filterString;
    UINT proposedNameString;  // 0: none
};

// Back always; Next once a path is chosen.
void ShowButtonsFor(CPropertyPage& page, const CString& path) {
    page.GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, path.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

BOOL ActivateFilePage(CPropertyPage& page, const CString& path) {
    ShowButtonsFor(page, path);
    return page.CPropertyPage::OnSetActive();
}

// Asks for a path; a cancelled dialog changes nothing.
void BrowseForPath(CPropertyPage& page, CString& path, const BrowseRequest& request) {
    CString filter;
    filter.LoadString(request.filterString);
    CString proposedName;
    if (request.proposedNameString) proposedName.LoadString(request.proposedNameString);
    CFileDialog dialog(request.openDialog, nullptr, request.proposedNameString ? LPCTSTR(proposedName) : nullptr,
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter);
    if (dialog.DoModal() == IDCANCEL) return;
    path = dialog.GetPathName();
    ShowButtonsFor(page, path);
    page.UpdateData(FALSE);
}

void ExchangePath(CDataExchange* pDX, CString& path) { DDX_Text(pDX, IDC_PATH, path); }
}  // namespace

IMPLEMENT_DYNCREATE(CWizChooseOrg, CPropertyPage)
BEGIN_MESSAGE_MAP(CWizChooseOrg, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CWizChooseOrg::CWizChooseOrg() : CPropertyPage(IDD_WIZCHOOSEORG) { m_strPath = ""; }
void CWizChooseOrg::DoDataExchange(CDataExchange* pDX) { ExchangePath(pDX, m_strPath); }
BOOL CWizChooseOrg::OnSetActive() { return ActivateFilePage(*this, m_strPath); }
void CWizChooseOrg::OnBrowse() { BrowseForPath(*this, m_strPath, {TRUE, IDS_ORIGINAL_FILTER, 0}); }

IMPLEMENT_DYNCREATE(CWizChoosePatch, CPropertyPage)
BEGIN_MESSAGE_MAP(CWizChoosePatch, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CWizChoosePatch::CWizChoosePatch() : CPropertyPage(IDD_WIZCHOOSEPATCH) { m_strPath = ""; }
void CWizChoosePatch::DoDataExchange(CDataExchange* pDX) { ExchangePath(pDX, m_strPath); }
BOOL CWizChoosePatch::OnSetActive() { return ActivateFilePage(*this, m_strPath); }
void CWizChoosePatch::OnBrowse() { BrowseForPath(*this, m_strPath, {TRUE, IDS_PATCH_FILTER, 0}); }

IMPLEMENT_DYNCREATE(CWizChooseNewFile, CPropertyPage)
BEGIN_MESSAGE_MAP(CWizChooseNewFile, CPropertyPage)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CWizChooseNewFile::CWizChooseNewFile() : CPropertyPage(IDD_WIZCHOOSENEWFILE) { m_strPath = ""; }
void CWizChooseNewFile::DoDataExchange(CDataExchange* pDX) { ExchangePath(pDX, m_strPath); }
BOOL CWizChooseNewFile::OnSetActive() { return ActivateFilePage(*this, m_strPath); }
void CWizChooseNewFile::OnBrowse() {
    BrowseForPath(*this, m_strPath, {FALSE, IDS_NEWFILE_FILTER, IDS_NEWFILE_NAME});
}
