/*
 * Runs the difference engine for callers and turns its outcome into a Failure. Work goes through
 * Run, which swallows the stop exception and returns the first failure the engine recorded, while
 * a forwarder owned by the engine passes phases, progress and errors to the caller's reporter.
 * Read options are stored in the engine before each application, since they stay set from one run
 * to the next.
 */
#include "engine/facade/patch_engine.h"

#include "engine/facade/verify_stream.h"
#include "engine/format/header.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"
#include "progress/diff_progress.h"

namespace RorEdar {

// The engine owns its reporter; the caller's stays the caller's.
class CPatchEngine::CForwarder : public DADDiffProgress {
public:
    // The cast gives null for a plain reporter and for no reporter, so m_kinded is set only when
    // m_target is.
    CForwarder(DADDiffProgress* target, const DADRorEdarCalculator& engine)
        : m_target(target), m_kinded(dynamic_cast<CPatchProgress*>(target)), m_engine(engine) {}
    void StartPhase(LONG minimum, LONG maximum, const char* caption) override {
        if (m_target) m_target->StartPhase(minimum, maximum, caption);
    }
    // Without a target the answer is TRUE, so the work is never cancelled from here.
    BOOL SetProgress(LONG position) override { return m_target ? m_target->SetProgress(position) : TRUE; }
    void ReportError(const char* message) override {
        // The kind is asked of the engine at the moment it reports, because the message alone does
        // not carry it.
        if (m_kinded) m_kinded->ReportFailure(m_engine.ReportingKind(), message);
        else if (m_target) m_target->ReportError(message);
    }
    void EndPhase() override {
        if (m_target) m_target->EndPhase();
    }

private:
    DADDiffProgress* m_target;
    CPatchProgress* m_kinded;  // the same, when it is told kinds
    const DADRorEdarCalculator& m_engine;
};

Verdict VerdictOf(FailureKind kind) {
    switch (kind) {
    case FailureKind::None: return Verdict::Sound;
    case FailureKind::WrongOriginal: return Verdict::OtherOriginal;
    case FailureKind::Damaged: return Verdict::Damaged;
    // The remaining kinds, such as NoRoom or Cancelled, say nothing about the patch itself.
    default: return Verdict::Failed;
    }
}

Failure FailureOf(const CException& e) {
    if (auto* file = dynamic_cast<const CFileException*>(&e)) {
        // Only a positive error number is kept; -1, for example, becomes 0.
        const int osError = file->m_lOsError > 0 ? static_cast<int>(file->m_lOsError) : 0;
        if (file->m_cause == CFileException::sharingViolation) return {FailureKind::Refused, osError, {}};
        if (file->m_cause == CFileException::diskFull) return {FailureKind::NoRoom, osError, {}};
        return {FailureKind::FileError, osError, {}};
    }
    if (dynamic_cast<const CMemoryException*>(&e)) return {FailureKind::OutOfMemory, 0, {}};
    if (dynamic_cast<const CStopException*>(&e)) return {FailureKind::Cancelled, 0, {}};
    return {FailureKind::Damaged, 0, {}};  // an archive exception: the patch's bytes
}

CPatchEngine::CPatchEngine(DADDiffProgress* reporter) : m_reporter(reporter) {
    m_engine.SetReporter(AfxNew<CForwarder>(reporter, m_engine));
}

CPatchEngine::~CPatchEngine() = default;

// Only a stop is caught here. Other exceptions pass to the caller, with the failure count and
// first failure still readable from the engine.
Failure CPatchEngine::Run(const std::function<void()>& work) {
    try {
        work();
    } catch (CStopException* e) {
        e->Delete();
    }
    return m_engine.LastFailure();
}

// Reports straight to the caller's reporter and leaves the engine untouched, so LastFailure does
// not show this failure; only the returned value does.
Failure CPatchEngine::Fail(FailureKind kind, const std::string& message) {
    if (auto* kinded = dynamic_cast<CPatchProgress*>(m_reporter)) kinded->ReportFailure(kind, message.c_str());
    else if (m_reporter) m_reporter->ReportError(message.c_str());
    return {kind, 0, message};
}

void CPatchEngine::UseReadOptions(const ReadOptions& options) {
    m_engine.RequireSeal(options.requireSeal);
    m_engine.SetStopRule(options.stopAtFirstFailure ? DADRorEdarCalculator::StopRule::OnFailure
                                                    : DADRorEdarCalculator::StopRule::OnCancel);
}

Failure CPatchEngine::Apply(CFile& original, CFile& patch, CFile& newFile, const ReadOptions& options) {
    UseReadOptions(options);
    DADDiffFileHeader header(options.signature.c_str());
    try {
        return Run([&] { m_engine.ApplyDiff(&original, &newFile, &patch, &header); });
    } catch (CException* e) {
        // What follows a reported failure is its consequence (the header's
        // own exception after "Incorrect difference header").
        if (!m_engine.LastFailure()) throw;
        // The exception is dropped in favour of the failure already reported, and being caught by
        // pointer it must be deleted here.
        e->Delete();
        return m_engine.LastFailure();
    }
}

Failure CPatchEngine::Apply(CFile& original, CFile& patch, CReplacementFile& newFile, const ReadOptions& options) {
    // The cast selects the CFile overload; without it this method would call itself without end.
    // An exception leaves before either Discard or Commit is called.
    Failure failure = Apply(original, patch, static_cast<CFile&>(newFile), options);
    if (failure) newFile.Discard();
    else newFile.Commit();
    return failure;
}

Failure CPatchEngine::ApplyByName(const char* originalPath, const char* patchPath, const char* newPath,
                                  const ReadOptions& options) {
    UseReadOptions(options);
    DADDiffFileHeader header(options.signature.c_str());
    // An open failure's exception leaves as it is: it tells why.
    return Run([&] { m_engine.ApplyDiffByName(originalPath, newPath, patchPath, &header); });
}

Failure CPatchEngine::Check(CFile& original, CFile& patch, const ReadOptions& options) {
    // The sink only counts what is written, so the patch is applied in full without keeping the
    // new file.
    CDiscardStream sink;
    return Apply(original, patch, sink, options);
}

}  // namespace RorEdar
