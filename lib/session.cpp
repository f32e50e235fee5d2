// The C interface: sessions over the engine's facade, and the runs they make.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "engine/facade/describe.h"
#include "engine/facade/patch_engine.h"
#include "engine/format/format.h"
#include "engine/format/messages.h"
#include "gearloft/gearloft.h"
#include "progress/diff_progress.h"
#include "status.h"
#include "streams.h"

using RorEdar::Failure;
using RorEdar::FailureKind;

namespace {

// Hands the engine's progress to the caller's callback; once it has asked to
// stop, every later question gets the same answer.
class CCallbackProgress : public DADDiffProgress {
public:
    // The pair stays set from run to run, as Reset leaves it alone; user goes back to fn
    // untouched.
    void Use(gearloft_progress_fn fn, void* user) {
        m_fn = fn;
        m_user = user;
    }
    // Not owned. The session's constructor sets it, and Tell reads the current phase through it.
    void Watch(const RorEdar::CPatchEngine* engine) { m_engine = engine; }
    // Run calls this before each run; without it, one cancelled run would make the next one stop
    // at its first question.
    void Reset() { m_cancelled = false; }

    // The range must be stored before Tell, which subtracts the minimum. Tell's answer is dropped
    // here, but m_cancelled keeps it, so a stop asked for at this point reaches the engine at the
    // next SetProgress.
    void StartPhase(LONG minimum, LONG maximum, const char*) override {
        m_minimum = minimum;
        m_maximum = maximum;
        Tell(minimum);
    }
    BOOL SetProgress(LONG position) override { return Tell(position) ? TRUE : FALSE; }
    void ReportError(const char*) override {}  // the engine keeps the first failure
    // Reports the phase as full even if the last position fell short of the maximum. After a
    // cancel, Tell returns early and the callback hears nothing more.
    void EndPhase() override { Tell(m_maximum); }

private:
    // Returns false once the run is to stop. The callback sees positions counted from zero: in a
    // range of 100 to 300, position 150 is told as 50 of 200. A position below the minimum is told
    // as 0, since a negative number would turn huge as uint64_t.
    bool Tell(LONG position) {
        if (m_cancelled) return false;
        if (!m_fn) return true;
        // Both operands are widened first, so that the subtraction is not done in LONG.
        const long long total = static_cast<long long>(m_maximum) - m_minimum;
        const long long done = static_cast<long long>(position) - m_minimum;
        const auto phase = static_cast<gearloft_phase>(m_engine ? m_engine->CurrentPhase() : RorEdar::Phase::None);
        if (m_fn(m_user, phase, done > 0 ? static_cast<uint64_t>(done) : 0,
                 total > 0 ? static_cast<uint64_t>(total) : 0))
            m_cancelled = true;
        return !m_cancelled;
    }

    gearloft_progress_fn m_fn = nullptr;
    void* m_user = nullptr;
    const RorEdar::CPatchEngine* m_engine = nullptr;
    bool m_cancelled = false;
};

}  // namespace

// progress must stay declared before engine: the engine is built with its address, and is
// destroyed before it. Watch then closes the circle, once engine exists. As each holds a pointer
// to the other, a session must not be copied or moved.
struct gearloft_session {
    gearloft_session() : engine(&progress) { progress.Watch(&engine); }

    CCallbackProgress progress;
    RorEdar::CPatchEngine engine;
    std::string signature = RorEdar::DefaultSignature;
    bool requireSeal = false;
    // What gearloft_message and gearloft_os_error read: the outcome of the latest run, or the text
    // of a refused argument.
    Failure last;

    // Built anew for each run that reads a patch, so a changed signature or seal rule counts from
    // the next run on. gearloft_make takes only the signature.
    RorEdar::ReadOptions ReadOptions() const {
        RorEdar::ReadOptions options;
        options.signature = signature;
        options.requireSeal = requireSeal;
        return options;
    }
};

// Tell casts the engine's phase straight to gearloft_phase, so both lists must keep the same order
// and values. A phase added before Applying on one side alone would shift it from 9 and stop the
// build here.
static_assert(static_cast<int>(RorEdar::Phase::Applying) == GEARLOFT_PHASE_APPLYING);
static_assert(static_cast<int>(RorEdar::Phase::CompactCompressing) == GEARLOFT_PHASE_COMPACT_COMPRESSING);

namespace {

// Runs work, which gives the run's first failure; whatever leaves it as an
// exception becomes the session's failure too.
gearloft_status Run(gearloft_session* session, const std::function<Failure()>& work) {
    // Frees the previous run's text, so a pointer from gearloft_message ends its life here.
    session->last = {};
    session->progress.Reset();
    try {
        session->last = work();
    } catch (CException* e) {
        ExceptionGuard guard(e);
        // The kind and system error come from FailureOf; the text is then replaced by the
        // exception's own.
        session->last = RorEdar::FailureOf(*e);
        session->last.message = e->GetErrorMessage().str();
    } catch (const std::bad_alloc&) {
        session->last = {FailureKind::OutOfMemory, 0, "Out of memory"};
    }
    return Gearloft::StatusOf(session->last.kind);
}

// The status is returned directly and not through StatusOf, which would turn the kind None into
// GEARLOFT_OK. The text is kept for gearloft_message if there is a session to hold it.
gearloft_status BadArgument(gearloft_session* session, const char* what) {
    if (session) session->last = {FailureKind::None, 0, what};
    return GEARLOFT_E_BAD_ARGUMENT;
}

// NULL fails both this test and IsOutput, so one check covers a missing stream and one of the
// wrong direction.
bool IsInput(const gearloft_stream* stream) { return stream && stream->IsInput(); }
bool IsOutput(const gearloft_stream* stream) { return stream && !stream->IsInput(); }

// A new file gets the original's permission bits, as far as the umask allows.
mode_t NewFileMode(const CFile& original) {
    // The umask can only be read by setting it, hence the second call that puts the old value
    // back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // For example, an original of mode 0775 under a umask of 022 gives a new file of mode 0755.
    return static_cast<mode_t>(original.GetPermissionBits()) & ~mask;
}

// Applies to an output, which is committed only when all went well.
Failure ApplyTo(gearloft_session* session, CFile& original, CFile& patch, Gearloft::COutput& output) {
    const Failure failure = session->engine.Apply(original, patch, output.File(), session->ReadOptions());
    // Commit is the one step that touches the destination, so it must come after the engine's
    // verdict. A CException or bad_alloc from either call ends up in Run as the session's failure.
    if (!failure) output.Commit();
    return failure;
}

}  // namespace

extern "C" {

// No exception may cross into C callers, so whatever building a session throws becomes NULL.
gearloft_session* gearloft_session_new(void) {
    try {
        return new gearloft_session;
    } catch (...) {
        return nullptr;
    }
}

void gearloft_session_free(gearloft_session* session) { delete session; }

void gearloft_set_progress(gearloft_session* session, gearloft_progress_fn fn, void* user) {
    if (session) session->progress.Use(fn, user);
}

// NULL is replaced by the default before the length is measured. The length counts bytes, not
// characters, and a refused signature leaves the former one in force.
gearloft_status gearloft_set_signature(gearloft_session* session, const char* signature) {
    if (!session) return GEARLOFT_E_BAD_ARGUMENT;
    if (!signature) signature = RorEdar::DefaultSignature;
    const size_t length = std::strlen(signature);
    if (length == 0 || length > static_cast<size_t>(RorEdar::MaxSignatureLength))
        return BadArgument(session, "A signature must have 1 to 255 bytes");
    session->signature = signature;
    return GEARLOFT_OK;
}

void gearloft_set_require_seal(gearloft_session* session, int required) {
    if (session) session->requireSeal = required != 0;
}

// Points into session->last, so a refused argument replaces the text just as a new run does.
const char* gearloft_message(const gearloft_session* session) { return session ? session->last.message.c_str() : ""; }

int gearloft_os_error(const gearloft_session* session) { return session ? session->last.osError : 0; }

gearloft_status gearloft_make(gearloft_session* session, gearloft_stream* original, gearloft_stream* new_file,
                              gearloft_stream* patch, gearloft_form form, unsigned flags) {
    if (!session || !IsInput(original) || !IsInput(new_file) || !IsOutput(patch))
        return BadArgument(session, "gearloft_make needs two input streams and an output stream");
    // A C caller can pass any int, so the value is checked here, before it is cast to the engine's
    // PatchForm below.
    if (form != GEARLOFT_FORM_CLASSIC && form != GEARLOFT_FORM_BEST && form != GEARLOFT_FORM_COMPACT)
        return BadArgument(session, "Unknown patch form");
    // Only the bits 1 and 2 are known: flags of 3 pass, 4 is refused.
    if (flags & ~(GEARLOFT_NO_SEAL | GEARLOFT_NO_VERIFY)) return BadArgument(session, "Unknown flags");
    return Run(session, [&]() -> Failure {
        std::unique_ptr<CFile> originalFile, newFile;
        // Both inputs are opened before the output, which is given them as the files to keep. They
        // are also declared before it, so they outlive it.
        if (Failure failure = Gearloft::OpenInput(*original, originalFile)) return failure;
        if (Failure failure = Gearloft::OpenInput(*new_file, newFile)) return failure;
        Gearloft::COutput output;
        // Random access asks for a file that can seek and be read back, where an in-order output
        // may be a sink that only appends.
        if (Failure failure = output.Open(*patch, Gearloft::COutput::Access::Random, DefaultCreationMode(),
                                          {originalFile.get(), newFile.get()}))
            return failure;
        RorEdar::MakeOptions options;
        options.form = static_cast<RorEdar::PatchForm>(form);
        options.signature = session->signature;
        // The flags switch things off, so 0 means sealed and verified; GEARLOFT_NO_SEAL alone
        // still verifies.
        options.seal = (flags & GEARLOFT_NO_SEAL) == 0;
        options.verify = (flags & GEARLOFT_NO_VERIFY) == 0;
        const Failure failure = session->engine.Make(*originalFile, *newFile, output.File(), options);
        if (!failure) output.Commit();
        return failure;
    });
}

gearloft_status gearloft_apply(gearloft_session* session, gearloft_stream* original, gearloft_stream* patch,
                               gearloft_stream* new_file) {
    if (!session || !IsInput(original) || !IsInput(patch) || !IsOutput(new_file))
        return BadArgument(session, "gearloft_apply needs two input streams and an output stream");
    return Run(session, [&]() -> Failure {
        std::unique_ptr<CFile> originalFile, patchFile;
        // The patch is opened first, so when neither file can be opened, the failure reported is
        // the patch's.
        if (Failure failure = Gearloft::OpenInput(*patch, patchFile)) return failure;
        if (Failure failure = Gearloft::OpenInput(*original, originalFile)) return failure;
        Gearloft::COutput output;
        // The original must be open by now, as its permission bits decide the new file's mode.
        if (Failure failure = output.Open(*new_file, Gearloft::COutput::Access::InOrder, NewFileMode(*originalFile),
                                          {originalFile.get(), patchFile.get()}))
            return failure;
        return ApplyTo(session, *originalFile, *patchFile, output);
    });
}

gearloft_status gearloft_check(gearloft_session* session, gearloft_stream* original, gearloft_stream* patch) {
    if (!session || !IsInput(original) || !IsInput(patch))
        return BadArgument(session, "gearloft_check needs two input streams");
    // Opens in the same order and reads with the same options as gearloft_apply, so both report
    // the same first open failure.
    return Run(session, [&]() -> Failure {
        std::unique_ptr<CFile> originalFile, patchFile;
        if (Failure failure = Gearloft::OpenInput(*patch, patchFile)) return failure;
        if (Failure failure = Gearloft::OpenInput(*original, originalFile)) return failure;
        return session->engine.Check(*originalFile, *patchFile, session->ReadOptions());
    });
}

gearloft_status gearloft_apply_in_place(gearloft_session* session, const char* path, gearloft_stream* patch) {
    if (!session || !path || !*path || !IsInput(patch))
        return BadArgument(session, "gearloft_apply_in_place needs a path and an input stream");
    return Run(session, [&]() -> Failure {
        std::unique_ptr<CFile> patchFile;
        if (Failure failure = Gearloft::OpenInput(*patch, patchFile)) return failure;
        // The engine opens the path and replaces the file itself, so no COutput and no Commit
        // appear here.
        return session->engine.ApplyInPlace(path, *patchFile, session->ReadOptions());
    });
}

gearloft_status gearloft_describe(gearloft_session* session, gearloft_stream* patch, gearloft_stream* original,
                                  gearloft_info* info) {
    if (!session || !IsInput(patch) || (original && !IsInput(original)) || !info)
        return BadArgument(session, "gearloft_describe needs an input stream and an info record");
    *info = gearloft_info{};
    return Run(session, [&]() -> Failure {
        std::unique_ptr<CFile> patchFile, originalFile;
        if (Failure failure = Gearloft::OpenInput(*patch, patchFile)) return failure;
        // Without an original, originalFile stays null, and that null is what the engine receives.
        if (original) {
            if (Failure failure = Gearloft::OpenInput(*original, originalFile)) return failure;
        }
        RorEdar::PatchDescription description;
        if (Failure failure =
                session->engine.Describe(*patchFile, originalFile.get(), session->ReadOptions(), description))
            return failure;
        const RorEdar::PatchSurvey& survey = description.survey;
        // All four totals must have been read: 4 gives 1, while 3 gives 0.
        info->totals_complete = survey.totalsRead == 4;
        info->original_length = survey.originalLength;
        info->original_byte_sum = survey.originalSum;
        info->new_length = survey.newLength;
        info->new_byte_sum = survey.newSum;
        info->compact = survey.compact;
        info->sealed = survey.sealed;
        info->inserts = static_cast<uint64_t>(survey.inserts);
        // The survey counts differing copies apart; callers get the sum, so 10 and 3 are told as
        // 13.
        info->copies = static_cast<uint64_t>(survey.copies + survey.differingCopies);
        info->literal_bytes = static_cast<uint64_t>(survey.literalBytes);
        info->copied_bytes = static_cast<uint64_t>(survey.copiedBytes);
        // The record is complete before any verdict is returned, so a caller can still read the
        // counts of a damaged patch.
        info->damaged = description.verdict == RorEdar::Verdict::Damaged;
        // The verdict as checking gives it: the replay's failure, else the survey's.
        if (description.replay) return description.replay;
        // Reached only when the replay has no failure of its own; the first problem listed becomes
        // the message.
        if (description.verdict == RorEdar::Verdict::Damaged)
            return {FailureKind::Damaged, 0, description.problems.empty() ? "" : description.problems.front()};
        return {};
    });
}

}  // extern "C"
