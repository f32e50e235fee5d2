#include "wizard/patch_job.h"

#include "platform/core/exception.h"
#include "progress/wiz_progress.h"

CPatchJob::CPatchJob() : m_pReporter(AfxNew<CWizProgress>()), m_engine(m_pReporter.get()) {
    // The page lists every failure: the first explains, the rest follow from it.
    m_options.stopAtFirstFailure = false;
}

CPatchJob::~CPatchJob() = default;

void CPatchJob::SetProgressBar(CProgressCtrl* bar) { m_pReporter->SetProgressBar(bar); }

void CPatchJob::SetStatusLine(CStatic* status) { m_pReporter->SetStatusLine(status); }

void CPatchJob::SetSignature(const char* text) { m_options.signature = text; }

void CPatchJob::ApplyPatch(const char* originalPath, const char* patchPath, const char* newPath) {
    m_failure = RorEdar::Failure();
    try {
        m_failure = m_engine.ApplyByName(originalPath, patchPath, newPath, m_options);
    } catch (CException*) {
        m_failure = m_engine.LastFailure();
        throw;
    }
}

const std::vector<CString>& CPatchJob::GetReportedMessages() const { return m_pReporter->GetReportedMessages(); }
