#pragma once
// Page 5: shows the three chosen paths; Finish applies the patch. "Done!"
// only after a run in which the engine counted no failure; otherwise the
// messages are shown, the status line keeps the first, and the wizard stays
// open for Back, Finish or Cancel.
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/property_page.h"

class CPatchJob;

class CWizApplyPatch : public CPropertyPage {
public:
    CWizApplyPatch();
    ~CWizApplyPatch() override = default;

    BOOL OnSetActive() override;
    BOOL OnWizardFinish() override;

    CStatic m_status;
    CProgressCtrl m_progress;
    CString m_strNewFile;
    CString m_strPatchFile;
    CString m_strOriginalFile;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    struct Failure {
        std::vector<CString> messages;  // the engine's, in the order reported
        CString reason;                 // the system's, for the last of them
    };
    // Runs the job; FALSE, with what the run reported, when it failed.
    BOOL RunJob(CPatchJob& job, Failure& failure);
    void ShowFailure(const Failure& failure);
    void ShowEmptyBar();

    DECLARE_MESSAGE_MAP()
};
