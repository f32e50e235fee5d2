#pragma once
// The wizard's reporter: each phase drives the apply page's progress bar, its
// caption and every failure go to the page's status line, and the windows
// keep repainting while the engine holds the UI thread. It never stops the
// engine and never ends the process.
#include <vector>

#include "platform/core/cstring.h"
#include "progress/diff_progress.h"

class CStatic;
class CProgressCtrl;

class CWizProgress : public DADDiffProgress {
public:
    CWizProgress() = default;
    ~CWizProgress() override = default;  // the controls belong to the page

    void SetProgressBar(CProgressCtrl* bar) { m_pProgress = bar; }
    void SetStatusLine(CStatic* status) { m_pStatus = status; }

    void StartPhase(LONG minimum, LONG maximum, const char* caption) override;
    BOOL SetProgress(LONG position) override;  // always TRUE
    void ReportError(const char* message) override;
    void EndPhase() override;

    // Every failure text reported, each once, in the order first reported, so
    // that the page can list them.
    const std::vector<CString>& GetReportedMessages() const { return m_reported; }

private:
    CStatic* m_pStatus = nullptr;          // not owned
    CProgressCtrl* m_pProgress = nullptr;  // not owned
    std::vector<CString> m_reported;
};
