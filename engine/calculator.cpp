/*
 * Holds the engine's reporter, its failure record and its current phase. An outermost
 * OperationScope clears the record, Report sends each failure through Note and then applies the
 * stop rule, and the phase calls keep m_phase in step with what the reporter is told.
 */
#include "engine/calculator.h"

#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "progress/diff_progress.h"

IMPLEMENT_DYNAMIC(DADRorEdarCalculator, CObject)

using namespace RorEdar;

DADRorEdarCalculator::DADRorEdarCalculator() { reporter = AfxNew<DADDiffProgress>(); }

DADRorEdarCalculator::~DADRorEdarCalculator() {
    delete reporter;
    if (segmentFreeList) FreeSegmentTree(segmentFreeList);
    FreeMatchList(matchFreeList);
}

void DADRorEdarCalculator::SetReporter(DADDiffProgress* newReporter) {
    // newReporter must not be the reporter already installed, since that one is deleted here.
    delete reporter;
    reporter = newReporter;
}

DADRorEdarCalculator::OperationScope::OperationScope(DADRorEdarCalculator& engine) : m_engine(engine) {
    // A scope opened inside another finds the depth above zero and keeps the failures gathered so
    // far.
    if (m_engine.m_operationDepth++ == 0) {
        m_engine.m_failureCount = 0;
        m_engine.m_lastFailure = Failure();
    }
}

DADRorEdarCalculator::OperationScope::~OperationScope() { --m_engine.m_operationDepth; }

void DADRorEdarCalculator::Note(FailureKind kind, const char* message, int osError) {
    // Later failures only raise the count; the first stays in m_lastFailure.
    if (m_failureCount++ == 0) m_lastFailure = Failure{kind, osError, message};
    m_reportingKind = kind;
    if (reporter) reporter->ReportError(message);
    m_reportingKind = FailureKind::None;
}

void DADRorEdarCalculator::Report(FailureKind kind, const char* message, int osError) {
    Note(kind, message, osError);
    // Thrown after Note, so the failure is already recorded and reported when the stack unwinds.
    if (m_stopRule == StopRule::OnFailure || (m_stopRule == StopRule::OnCancel && kind == FailureKind::Cancelled))
        throw AfxNew<CStopException>();
}

bool DADRorEdarCalculator::Progress(LONG position) {
    return reporter ? reporter->SetProgress(position) != FALSE : true;
}

void DADRorEdarCalculator::BeginPhase(Phase phase, LONG minimum, LONG maximum) {
    m_phase = phase;
    if (reporter) reporter->StartPhase(minimum, maximum, CaptionOf(phase));
}

void DADRorEdarCalculator::FinishPhase() {
    if (reporter) reporter->EndPhase();
    m_phase = Phase::None;
}
