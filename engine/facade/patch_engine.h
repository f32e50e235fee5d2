#pragma once
// One way through the engine, for roredar, the wizard and a library alike:
// making a patch of any form, sealed and checked by applying it before it is
// committed; applying one; checking one without writing; describing one.
// Each returns the first failure by kind (none: all went well) and commits
// nothing unless the whole run succeeded. Cancelling through the reporter
// (SetProgress answers false) stops the work and returns Cancelled. A file
// that fails midway, or lack of memory, leaves as the framework's exception:
// FailureOf gives its kind. Every CPatchEngine is a handle of its own;
// separate handles may run on separate threads.
#include <functional>
#include <string>

#include "engine/calculator.h"
#include "engine/format/failure.h"
#include "engine/format/format.h"
#include "engine/format/phase.h"

#include "progress/diff_progress.h"

class CFile;
class CReplacementFile;

namespace RorEdar {

struct PatchDescription;

enum class PatchForm {
    Classic,  // the three passes: fast
    Best,     // the second matcher: a smaller patch of the same format
    Compact,  // a compact body: smaller still, slower to make
};

struct MakeOptions {
    PatchForm form = PatchForm::Classic;
    std::string signature = DefaultSignature;
    bool seal = true;           // off: the engine's bytes alone
    bool verify = true;         // off: the patch is not applied to the original before it is committed
    bool modelPrograms = true;  // compact: two x86-64 programs are modelled as programs
};

struct ReadOptions {
    std::string signature = DefaultSignature;
    bool requireSeal = false;  // refuse a patch that carries no seal
    // Off: after a failure the run goes on as far as it can and reports what
    // else it finds (a cancel still stops it); the first failure is returned.
    bool stopAtFirstFailure = true;
};

// What a patch and an original amount to, from the kind of the first failure.
enum class Verdict {
    Sound,          // the patch turns this original into its new file
    OtherOriginal,  // a sound patch, made from another original
    Damaged,        // the patch itself is wrong
    Failed,         // no verdict on the patch: a file, a refusal, a cancel
};
Verdict VerdictOf(FailureKind kind);

// The kind of an exception of the framework, with its error number; its
// text is left to the caller, who knows the names of the files.
Failure FailureOf(const CException& e);

// A reporter that is also told the kind of each failure: the facade calls
// ReportFailure where the engine reports, with the kind recorded there.
class CPatchProgress : public DADDiffProgress {
public:
    virtual void ReportFailure(FailureKind kind, const char* message) {
        (void)kind;
        ReportError(message);
    }
};

class CPatchEngine {
public:
    // Failures and phases go to reporter, which stays the caller's (null:
    // nothing is reported and nothing stops).
    explicit CPatchEngine(DADDiffProgress* reporter = nullptr);
    ~CPatchEngine();
    CPatchEngine(const CPatchEngine&) = delete;
    CPatchEngine& operator=(const CPatchEngine&) = delete;

    // Writes to patch the patch that turns original into newFile, seals it
    // and applies it to original to see that it rebuilds newFile, all as
    // options say. The inputs are read from where they stand on.
    Failure Make(CFile& original, CFile& newFile, CFile& patch, const MakeOptions& options);
    // The same; patch replaces its destination only when all went well.
    Failure Make(CFile& original, CFile& newFile, CReplacementFile& patch, const MakeOptions& options);

    // Applies patch to original, writing newFile.
    Failure Apply(CFile& original, CFile& patch, CFile& newFile, const ReadOptions& options);
    // The same; newFile replaces its destination only when all went well.
    Failure Apply(CFile& original, CFile& patch, CReplacementFile& newFile, const ReadOptions& options);
    // Opens the files by name and applies; the new file replaces newPath only
    // when all went well. A file that cannot be opened is reported, then
    // thrown as its file exception, which tells why.
    Failure ApplyByName(const char* originalPath, const char* patchPath, const char* newPath,
                        const ReadOptions& options);
    // Applies patch to the file at path and puts the new file in its place,
    // with its permission bits, only when all went well: the new file is
    // written beside it first, without a name where the filesystem allows.
    // A file that cannot be opened is reported, then thrown as its file
    // exception, as ApplyByName does.
    Failure ApplyInPlace(const char* path, CFile& patch, const ReadOptions& options);
    // Everything Apply does but keeping the new file.
    Failure Check(CFile& original, CFile& patch, const ReadOptions& options);
    // The facts and the verdict on patch (read from position 0), with
    // original when given (null: none): see describe.h. A wrong signature is
    // reported and returned; otherwise no failure, whatever the verdict.
    Failure Describe(CFile& patch, CFile* original, const ReadOptions& options, PatchDescription& description);

    // The phase under way.
    Phase CurrentPhase() const { return m_engine.CurrentPhase(); }
    // Failures the engine reported in the latest run, and the first of them,
    // also when the run threw.
    int FailureCount() const { return m_engine.GetFailureCount(); }
    const Failure& LastFailure() const { return m_engine.LastFailure(); }

private:
    class CForwarder;

    // Runs work; a stop after a reported failure ends it. The first failure.
    Failure Run(const std::function<void()>& work);
    Failure Verify(CFile& original, CFile& newFile, CFile& patch, DADDiffFileHeader& header);
    // A failure of the facade's own: reported as the engine reports its own.
    Failure Fail(FailureKind kind, const std::string& message);
    void UseReadOptions(const ReadOptions& options);

    DADDiffProgress* m_reporter;
    DADRorEdarCalculator m_engine;
};

}  // namespace RorEdar
