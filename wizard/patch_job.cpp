/*
 * Couples one engine with a progress reporter on the heap: the setters forward to the reporter or
 * replace the header, and a run uses whatever was set before it.
 */
#include "wizard/patch_job.h"

#include "platform/core/exception.h"
#include "progress/wiz_progress.h"

CPatchJob::CPatchJob() : m_pReporter(AfxNew<CWizProgress>()) { m_engine.SetReporter(m_pReporter); }

CPatchJob::~CPatchJob() = default;

void CPatchJob::SetProgressBar(CProgressCtrl* bar) { m_pReporter->SetProgressBar(bar); }

void CPatchJob::SetStatusLine(CStatic* status) { m_pReporter->SetStatusLine(status); }

// Replaces any earlier header; without this call the engine receives a null one.
void CPatchJob::SetSignature(const char* text) { m_pHeader.reset(AfxNew<DADDiffFileHeader>(text)); }

void CPatchJob::ApplyPatch(const char* originalPath, const char* patchPath, const char* newPath) {
    // The engine takes the new file before the patch.
    m_engine.ApplyDiffByName(originalPath, newPath, patchPath, m_pHeader.get());
}

const std::vector<CString>& CPatchJob::GetReportedMessages() const { return m_pReporter->GetReportedMessages(); }
