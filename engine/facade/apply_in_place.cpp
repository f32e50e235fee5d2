// Applying a patch to a file in place: an updater replacing its own file.
#include "engine/facade/patch_engine.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"
#include "progress/diff_progress.h"

namespace RorEdar {

Failure CPatchEngine::ApplyInPlace(const char* path, CFile& patch, const ReadOptions& options) {
    CStdioFile original;
    CReplacementFile replacement;
    CFileException error;
    // The original is read to its end before the rename, so it may be the
    // destination; only the patch must not be.
    if (!original.Open(path, ReadOnlySharedFlags, &error) ||
        !replacement.OpenReplacement(path, original.GetPermissionBits(), {&patch}, &error)) {
        const std::string message = MsgCannotOpen + std::string(path);
        if (m_reporter) m_reporter->ReportError(message.c_str());
        throw AfxNew<CFileException>(error);
    }
    return Apply(original, patch, replacement, options);
}

}  // namespace RorEdar
