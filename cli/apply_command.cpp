// roredar apply: the facade's apply by names with roredar's reporter; with
// --check, its dry run, which goes on after a failure and reports what else
// it finds, and a status told from the kind of the first.
#include <string>

#include "cli/apply_streams.h"
#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "engine/facade/patch_engine.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

namespace Cli {
namespace {

// Opens only the patch here; the original goes to the engine by name. A patch that cannot be
// opened returns its own status before the engine has run.
int InPlace(const Options& options) {
    CCliProgress reporter(StyleFor(options));
    RorEdar::CPatchEngine engine(&reporter);
    CFile patch;
    if (int status = OpenPatch(options, patch); status != ExitSuccess) return status;
    return VerdictStatus(engine.ApplyInPlace(options.original.c_str(), patch, ReadOptionsFor(options)).kind);
}

int Check(const Options& options) {
    CCliProgress reporter(StyleFor(options));
    RorEdar::CPatchEngine engine(&reporter);
    CFile patch;
    CStdioFile original;
    CFileException error;
    if (int status = OpenPatch(options, patch); status != ExitSuccess) return status;
    if (!OpenReadable(original, options.original, &error))
        return FailWithReason(OpenFailureText + options.original, error);
    RorEdar::ReadOptions read = ReadOptionsFor(options);
    // Set here alone, so the other ways of applying keep the default of ReadOptions.
    read.stopAtFirstFailure = false;
    return VerdictStatus(engine.Check(original, patch, read).kind);
}
}  // namespace

// Carries over the two options that govern reading and leaves the rest at their defaults.
// ApplyWithStreams calls it too, so a patch is read under the same rules by name and by stream.
RorEdar::ReadOptions ReadOptionsFor(const Options& options) {
    RorEdar::ReadOptions read;
    read.signature = options.signature;
    read.requireSeal = options.requireSeal;
    return read;
}

int RunApply(const Options& options) {
    return RunGuarded([&] {
        // The parser refuses --check together with --in-place, so the order of these two tests
        // decides nothing. Past them, newFile is not empty.
        if (options.check) return Check(options);
        if (options.inPlace) return InPlace(options);
        CCliProgress reporter(StyleFor(options));
        RorEdar::CPatchEngine engine(&reporter);
        // Pipes named as PATCH or ORIGINAL take this path as well, not only "-".
        if (UsesStandardStreams(options)) return ApplyWithStreams(options, engine);
        const RorEdar::Failure failure = engine.ApplyByName(options.original.c_str(), options.patch.c_str(),
                                                            options.newFile.c_str(), ReadOptionsFor(options));
        return VerdictStatus(failure.kind);
    });
}

}  // namespace Cli
