#pragma once
// One run of the engine for the wizard's Finish: the engine with a wizard
// reporter attached to the apply page's controls, the wizard's signature, and
// the paths in the wizard's order (original, patch, new).
#include <memory>
#include <vector>

#include "engine/facade/patch_engine.h"

class CProgressCtrl;
class CStatic;
class CWizProgress;

class CPatchJob : public CObject {
public:
    CPatchJob();
    ~CPatchJob() override;
    CPatchJob(const CPatchJob&) = delete;
    CPatchJob& operator=(const CPatchJob&) = delete;

    void SetProgressBar(CProgressCtrl* bar);
    void SetStatusLine(CStatic* status);
    void SetSignature(const char* text);
    // Exceptions of the engine pass through unchanged.
    void ApplyPatch(const char* originalPath, const char* patchPath, const char* newPath);

    // Failures the engine counted in the latest run, the first of them, and
    // their texts in order.
    int GetFailureCount() const { return m_engine.FailureCount(); }
    const RorEdar::Failure& LastFailure() const { return m_failure; }
    const std::vector<CString>& GetReportedMessages() const;

private:
    RorEdar::ReadOptions m_options;
    std::unique_ptr<CWizProgress> m_pReporter;
    RorEdar::CPatchEngine m_engine;
    RorEdar::Failure m_failure;
};
