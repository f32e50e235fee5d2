#include "engine/calculator.h"

#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "progress/diff_progress.h"

IMPLEMENT_DYNAMIC(DADRorEdarCalculator, CObject)

using namespace RorEdar;

SegmentNode::SegmentNode() : key(new BYTE[SegmentKeyLength]) {}
SegmentNode::~SegmentNode() { delete[] key; }

DADRorEdarCalculator::DADRorEdarCalculator() { reporter = AfxNew<DADDiffProgress>(); }

DADRorEdarCalculator::~DADRorEdarCalculator() {
    delete reporter;
    if (segmentFreeList) FreeSegmentTree(segmentFreeList);
    FreeMatchList(matchFreeList);
}

void DADRorEdarCalculator::SetReporter(DADDiffProgress* newReporter) {
    delete reporter;
    reporter = newReporter;
}

DADRorEdarCalculator::OperationScope::OperationScope(DADRorEdarCalculator& engine) : m_engine(engine) {
    if (m_engine.m_operationDepth++ == 0) {
        m_engine.m_failureCount = 0;
        m_engine.m_lastFailure = Failure();
    }
}

DADRorEdarCalculator::OperationScope::~OperationScope() { --m_engine.m_operationDepth; }

void DADRorEdarCalculator::Note(FailureKind kind, const char* message, int osError) {
    if (m_failureCount++ == 0) m_lastFailure = Failure{kind, osError, message};
    if (reporter) reporter->ReportError(message);
}

void DADRorEdarCalculator::Report(FailureKind kind, const char* message, int osError) {
    Note(kind, message, osError);
    if (m_stopRule == StopRule::OnFailure || (m_stopRule == StopRule::OnCancel && kind == FailureKind::Cancelled))
        throw AfxNew<CStopException>();
}

BOOL DADRorEdarCalculator::Progress(LONG position) { return reporter ? reporter->SetProgress(position) : TRUE; }

void DADRorEdarCalculator::BeginPhase(Phase phase, LONG minimum, LONG maximum) {
    m_phase = phase;
    if (reporter) reporter->StartPhase(minimum, maximum, CaptionOf(phase));
}

void DADRorEdarCalculator::FinishPhase() {
    if (reporter) reporter->EndPhase();
    m_phase = Phase::None;
}

SegmentNode* DADRorEdarCalculator::GetSegmentNode() {
    SegmentNode* node = segmentFreeList;
    if (node) segmentFreeList = node->greater;
    else node = AfxNew<SegmentNode>();
    node->offset = 0;
    node->greater = nullptr;
    node->less = nullptr;
    return node;
}

void DADRorEdarCalculator::PutSegmentNode(SegmentNode* node) {
    node->greater = segmentFreeList;
    segmentFreeList = node;
}

void DADRorEdarCalculator::FreeSegmentTree(SegmentNode* root) {
    // Iterative: an unbalanced tree can be a chain of millions of nodes.
    // Rotating each left child up turns the tree into a list along `greater`.
    SegmentNode* node = root;
    while (node) {
        if (SegmentNode* left = node->less) {
            node->less = left->greater;
            left->greater = node;
            node = left;
        } else {
            SegmentNode* next = node->greater;
            delete node;
            node = next;
        }
    }
}

MatchNode* DADRorEdarCalculator::GetMatchNode() {
    MatchNode* node = matchFreeList;
    if (node) matchFreeList = node->next;
    else node = AfxNew<MatchNode>();
    node->length = 0;
    node->originalOffset = 0;
    node->newOffset = 0;
    node->next = nullptr;
    return node;
}

void DADRorEdarCalculator::PutMatchNode(MatchNode* node) {
    node->next = matchFreeList;
    matchFreeList = node;
}

void DADRorEdarCalculator::FreeMatchList(MatchNode* first) {
    while (first) {
        MatchNode* next = first->next;
        delete first;
        first = next;
    }
}

// The engine's positions are 32-bit: a longer input is refused.
BOOL DADRorEdarCalculator::RefuseTooLarge(CFile* input) {
    // A stream of the file layer knows its 64-bit length; another one only its own.
    const unsigned long long length = input->IsOpen() ? input->GetLength64() : input->GetLength();
    if (length <= static_cast<unsigned long long>(MaxFileLength)) return FALSE;
    Report(FailureKind::Refused, CString(MsgTooLarge) + input->GetFilePath());
    return TRUE;
}
