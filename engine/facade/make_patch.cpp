// Making a patch: the engine's bytes, the seal after them, and the patch
// applied to the original before anything is committed.
#include "engine/facade/patch_engine.h"
#include "engine/facade/verify_stream.h"
#include "engine/format/header.h"
#include "engine/format/seal.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"

namespace RorEdar {

Failure CPatchEngine::Make(CFile& original, CFile& newFile, CFile& patch, const MakeOptions& options) {
    m_engine.SetStopRule(DADRorEdarCalculator::StopRule::OnFailure);
    DADDiffFileHeader header(options.signature.c_str());
    m_engine.SetModelsPrograms(options.modelPrograms);
    const Failure computed = Run([&] {
        switch (options.form) {
        case PatchForm::Classic: m_engine.ComputeDiff(&original, &newFile, &patch, &header); break;
        case PatchForm::Best: m_engine.ComputeBestDiff(&original, &newFile, &patch, &header); break;
        case PatchForm::Compact: m_engine.ComputeCompactDiff(&original, &newFile, &patch, &header); break;
        }
    });
    if (computed) return computed;
    // After the engine's bytes, which stay as they are; the check reads it too.
    if (options.seal) AppendSeal(&original, &newFile, &patch);
    if (options.verify) return Verify(original, newFile, patch, header);
    return {};
}

Failure CPatchEngine::Make(CFile& original, CFile& newFile, CReplacementFile& patch, const MakeOptions& options) {
    Failure failure = Make(original, newFile, static_cast<CFile&>(patch), options);
    if (failure) patch.Discard();
    else patch.Commit();
    return failure;
}

// Applies the patch just made to a stream that compares, in the phases
// that applying shows.
Failure CPatchEngine::Verify(CFile& original, CFile& newFile, CFile& patch, DADDiffFileHeader& header) {
    original.Seek(0, CFile::begin);
    newFile.Seek(0, CFile::begin);
    patch.Seek(0, CFile::begin);
    CVerifyStream rebuilt(&newFile);
    m_engine.RequireSeal(false);
    const Failure applied = Run([&] { m_engine.ApplyDiff(&original, &rebuilt, &patch, &header); });
    if (applied) return applied;
    if (!rebuilt.Matches())
        return Fail(FailureKind::VerificationFailed,
                    "Verification failed: the patch does not rebuild " + newFile.GetFilePath().str());
    return {};
}

}  // namespace RorEdar
