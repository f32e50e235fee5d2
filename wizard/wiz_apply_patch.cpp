#include "wizard/wiz_apply_patch.h"

#include <exception>

#include "platform/core/exception.h"
#include "platform/ui/ddx.h"
#include "platform/ui/property_sheet.h"
#include "wizard/file_pages.h"
#include "wizard/patch_job.h"
#include "wizard/resources/resource.h"

namespace {
// The wizard's own patch-file signature.
constexpr const char* WizardSignature = "Quorlend";
constexpr const char* BoxCaption = "Gearloft Patch";
constexpr const char* DoneText = "Done!";

// m_strPath of the file page at index, as the sheet holds it.
template <class Page>
CString PathOfPage(CWnd* parent, int index) {
    auto* sheet = dynamic_cast<CPropertySheet*>(parent);
    auto* page = sheet ? dynamic_cast<Page*>(sheet->GetPage(index)) : nullptr;
    return page ? page->m_strPath : CString();
}

// One paragraph per message: a message may have lines of its own.
CString Joined(const std::vector<CString>& messages) {
    CString text;
    for (const CString& message : messages) {
        if (!text.IsEmpty()) text += "\n\n";
        text += message;
    }
    return text;
}
}  // namespace

BEGIN_MESSAGE_MAP(CWizApplyPatch, CPropertyPage)
END_MESSAGE_MAP()

CWizApplyPatch::CWizApplyPatch() : CPropertyPage(IDD_WIZAPPLYPATCH) {}

void CWizApplyPatch::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_STATUS, m_status);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Text(pDX, IDC_NEW_FILE, m_strNewFile);
    DDX_Text(pDX, IDC_PATCH_FILE, m_strPatchFile);
    DDX_Text(pDX, IDC_ORIGINAL_FILE, m_strOriginalFile);
}

BOOL CWizApplyPatch::OnSetActive() {
    GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
    // Afresh on every activation: a path changed on an earlier page shows here.
    m_strOriginalFile = PathOfPage<CWizChooseOrg>(GetParent(), 1);
    m_strPatchFile = PathOfPage<CWizChoosePatch>(GetParent(), 2);
    m_strNewFile = PathOfPage<CWizChooseNewFile>(GetParent(), 3);
    UpdateData(FALSE);
    return CPropertyPage::OnSetActive();
}

BOOL CWizApplyPatch::OnWizardFinish() {
    GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_DISABLEDFINISH);
    CPatchJob job;
    job.SetProgressBar(&m_progress);
    job.SetStatusLine(&m_status);
    job.SetSignature(WizardSignature);
    std::vector<CString> failures;
    if (!RunJob(job, failures)) {
        ShowFailure(failures);
        return FALSE;
    }
    m_status.SetWindowText(DoneText);
    MessageBox(DoneText, BoxCaption, MB_OK | MB_ICONINFORMATION);
    return CPropertyPage::OnWizardFinish();  // held while the job is destroyed
}

BOOL CWizApplyPatch::RunJob(CPatchJob& job, std::vector<CString>& messages) {
    CString unreported;
    bool threw = false;
    try {
        job.ApplyPatch(m_strOriginalFile, m_strPatchFile, m_strNewFile);
    } catch (CException* e) {
        ExceptionGuard guard(e);
        threw = true;
        unreported = e->GetErrorMessage();
    } catch (const std::exception& e) {
        threw = true;
        unreported = e.what();
    }
    // The engine's count decides, not what the status line happens to show.
    if (!threw && job.GetFailureCount() == 0) return TRUE;
    messages = job.GetReportedMessages();
    // An exception the engine reported is explained by its messages; one it
    // did not (a stream error) speaks for itself.
    if (threw && job.GetFailureCount() == 0) {
        messages.push_back(unreported);
        m_status.SetWindowText(unreported);
    }
    return FALSE;
}

void CWizApplyPatch::ShowFailure(const std::vector<CString>& messages) {
    MessageBox(Joined(messages), BoxCaption, MB_OK | MB_ICONWARNING);
    GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
}
