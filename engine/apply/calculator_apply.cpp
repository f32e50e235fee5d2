// The calculator's members that apply a patch: to open streams, by the
// steps of CApplyRun, and to named files.
#include "engine/apply/apply_run.h"
#include "engine/calculator.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"

void DADRorEdarCalculator::ApplyDiff(CFile* original, CFile* newFile, CFile* diff, DADDiffFileHeader* header) {
    OperationScope scope(*this);
    RorEdar::CApplyRun(*this, m_readsCompact, m_sealRequired).Run(original, newFile, diff, header);
}

// The new file is written beside its destination under a temporary name and
// replaces it only when the run reported no failure, so a failed run loses nothing.
void DADRorEdarCalculator::ApplyDiffByName(const char* originalPath, const char* newPath, const char* diffPath,
                                           DADDiffFileHeader* header) {
    OperationScope scope(*this);
    // Destroyed in reverse: the patch first, then the new file, then the original.
    CStdioFile original;
    CReplacementFile newFile;
    CFile patch;
    ExceptionGuard error(AfxNew<CFileException>(CFileException::none, -1, nullptr));
    auto* openError = static_cast<CFileException*>(error.get());
    // The exception thrown after the report tells why.
    auto refuse = [&](const char* prefix, const char* path) {
        const bool sameFile = openError->m_cause == CFileException::sharingViolation;
        Note(sameFile ? RorEdar::FailureKind::Refused : RorEdar::FailureKind::FileError, CString(prefix) + path,
             openError->m_lOsError > 0 ? static_cast<int>(openError->m_lOsError) : 0);
        throw static_cast<CFileException*>(error.release());
    };

    if (!patch.Open(diffPath, ReadOnlySharedFlags, openError)) refuse(RorEdar::MsgCannotOpen, diffPath);
    if (!original.Open(originalPath, ReadOnlySharedFlags, openError)) refuse(RorEdar::MsgCannotOpen, originalPath);
    // An upgraded program must stay runnable: the original's permission bits.
    if (!newFile.OpenReplacement(newPath, original.GetPermissionBits(), {&original, &patch}, openError))
        refuse(RorEdar::MsgCannotOpenNew, newPath);
    error.reset();

    ApplyDiff(&original, &newFile, &patch, header);

    if (GetFailureCount() == 0) newFile.Commit();
    else newFile.Discard();
    original.Close();
    patch.Close();
}
