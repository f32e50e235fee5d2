// roredar apply with "-" for PATCH or NEW: the engine's opens by name, made
// here because one of the files is a stream's temporary copy.
#include "cli/apply_streams.h"

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"

namespace Cli {

bool UsesStandardStreams(const Options& options) {
    return IsStandardInputName(options.patch) || IsStandardOutputName(options.newFile) || IsPipeName(options.patch) ||
           IsPipeName(options.original);
}

int ApplyWithStreams(const Options& options, RorEdar::CPatchEngine& engine) {
    // Destroyed in reverse: the patch first, then the new file, then the original.
    CStdioFile original;
    CReplacementFile newFile;
    CFile patch;
    CFileException error;
    const bool patchStreamed = IsStandardInputName(options.patch);
    if (!patchStreamed && !OpenReadable(patch, options.patch, &error))
        return FailWithReason(OpenFailureText + options.patch, error);
    if (!OpenReadable(original, options.original, &error))
        return FailWithReason(OpenFailureText + options.original, error);
    // An upgraded program must stay runnable: the original's permission bits.
    if (!OpenOutput(newFile, options.newFile, original.GetPermissionBits(), {&original, &patch}, &error))
        return FailWithReason(OpenFailureText + options.newFile, error);
    if (patchStreamed) {
        if (int status = ReadStandardInput(patch, options.signature); status != ExitSuccess) return status;
    }

    return VerdictStatus(engine.Apply(original, patch, newFile, ReadOptionsFor(options)).kind);
}

}  // namespace Cli
