#include "wizard/wiz_apply_patch.h"

#include <cstring>
#include <exception>

#include "engine/format/format.h"
#include "platform/core/exception.h"
#include "platform/ui/ddx.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/wait_cursor.h"
#include "wizard/file_pages.h"
#include "wizard/patch_job.h"
#include "wizard/resources/resource.h"

namespace {
using RorEdar::WizardSignature;
constexpr const char* BoxCaption = "Gearloft Patch";
constexpr const char* DoneText = "Done!";

// m_strPath of the file page at index, as the sheet holds it.
template <class Page>
CString PathOfPage(CWnd* parent, int index) {
    auto* sheet = dynamic_cast<CPropertySheet*>(parent);
    auto* page = sheet ? dynamic_cast<Page*>(sheet->GetPage(index)) : nullptr;
    return page ? page->m_strPath : CString();
}

// One paragraph per message: a message may have lines of its own. The
// system's reason, when there is one, follows the message it explains.
CString Joined(const std::vector<CString>& messages, const CString& reason) {
    CString text;
    for (const CString& message : messages) {
        if (!text.IsEmpty()) text += "\n\n";
        text += message;
    }
    if (!reason.IsEmpty()) text += "\n" + reason;
    return text;
}

// Why the system refused a file, in its own words; empty when it gave none.
CString SystemReason(const CException& e) {
    auto* file = dynamic_cast<const CFileException*>(&e);
    if (!file) return CString();
    // The system's word for this one ("Device or resource busy") would mislead.
    if (file->m_cause == CFileException::sharingViolation) return CString("It is the original file or the patch file.");
    if (file->m_lOsError > 0) return CString(std::strerror(static_cast<int>(file->m_lOsError)));
    return CString();
}

// Whether the engine's failure is its refusal to open a file, which the
// exception thrown right after it explains.
bool RefusedToOpen(RorEdar::FailureKind kind, const CString& thrownFor) {
    using RorEdar::FailureKind;
    return !thrownFor.IsEmpty() && (kind == FailureKind::FileError || kind == FailureKind::Refused);
}

// The text a control of the page's template starts with.
CString TemplateText(UINT templateId, int controlId) {
    if (const DialogTemplate* dialog = AfxFindDialogTemplate(templateId))
        for (int i = 0; i < dialog->itemCount; ++i)
            if (dialog->items[i].id == controlId) return CString(dialog->items[i].text);
    return CString();
}

// The bar as the page first shows it: empty, over a range of 0 to 100.
constexpr LONG InitialBarRange = 100;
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
    // A page entered again after a failed run starts as new.
    ShowEmptyBar();
    m_status.SetWindowText(TemplateText(IDD_WIZAPPLYPATCH, IDC_STATUS));
    GetParent()->GetDlgItem(ID_WIZNEXT)->SetFocus();  // Finish
    return CPropertyPage::OnSetActive();
}

BOOL CWizApplyPatch::OnWizardFinish() {
    GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_DISABLEDFINISH);
    CPatchJob job;
    job.SetProgressBar(&m_progress);
    job.SetStatusLine(&m_status);
    job.SetSignature(WizardSignature);
    Failure failure;
    if (!RunJob(job, failure)) {
        ShowFailure(failure);
        return FALSE;
    }
    m_status.SetWindowText(DoneText);
    MessageBox(DoneText, BoxCaption, MB_OK | MB_ICONINFORMATION);
    return CPropertyPage::OnWizardFinish();  // held while the job is destroyed
}

BOOL CWizApplyPatch::RunJob(CPatchJob& job, Failure& failure) {
    CString thrown, reason, fileName;
    bool threw = false;
    {
        CWaitCursor busy;  // until the engine returns or throws
        try {
            job.ApplyPatch(m_strOriginalFile, m_strPatchFile, m_strNewFile);
        } catch (CException* e) {
            ExceptionGuard guard(e);
            threw = true;
            thrown = e->GetErrorMessage();
            reason = SystemReason(*e);
            if (auto* file = dynamic_cast<CFileException*>(e)) fileName = file->m_strFileName;
        } catch (const std::exception& e) {
            threw = true;
            thrown = e.what();
        }
    }
    // The engine's failure decides, not what the status line happens to show.
    if (!threw && !job.LastFailure()) return TRUE;
    failure.messages = job.GetReportedMessages();
    if (!threw) return FALSE;
    if (failure.messages.empty()) {
        failure.messages.push_back(thrown);  // a stream error speaks for itself
    } else if (!reason.IsEmpty()) {
        // The engine's refusal of a file (" Cannot open file X") gains the
        // system's reason; a system failure after other messages is one more.
        if (RefusedToOpen(job.LastFailure().kind, fileName)) failure.reason = reason;
        else failure.messages.push_back(thrown);
    }
    return FALSE;
}

// A full bar beside a failure's message would read as success.
void CWizApplyPatch::ShowEmptyBar() {
    m_progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, InitialBarRange));
    m_progress.SendMessage(PBM_SETPOS, 0, 0);
}

void CWizApplyPatch::ShowFailure(const Failure& failure) {
    // The first message explains; those after it are often its consequences
    // (a wrong original makes the new file fail its check as well). Set
    // before the box, so that the one that blames the patch never shows.
    m_status.SetWindowText(failure.messages.empty() ? CString() : failure.messages.front());
    ShowEmptyBar();
    MessageBox(Joined(failure.messages, failure.reason), BoxCaption, MB_OK | MB_ICONWARNING);
    GetParent()->SendMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
    GetParent()->GetDlgItem(ID_WIZNEXT)->SetFocus();  // Finish again, not Cancel
}
