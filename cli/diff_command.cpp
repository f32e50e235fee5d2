// roredar diff: the facade makes the patch into a temporary file beside
// PATCH, seals it, checks that applying it to ORIGINAL rebuilds NEW, and only
// then renames it into place (or, for "-", copies it to standard output).
#include <cstring>
#include <string>
#include <utility>

#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "engine/facade/patch_engine.h"
#include "engine/format/format.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"

namespace Cli {
namespace {

std::string OpenFailure(const std::string& path, const CFileException& error) {
    return OpenFailureText + path + "\nroredar: " + ReasonText(error);
}

// Opens an input, refusing one the 32-bit engine cannot hold; empty when fine.
std::string OpenInput(CStdioFile& file, const std::string& path) {
    CFileException error;
    if (!file.Open(path.c_str(), ReadOnlySharedFlags, &error)) return OpenFailure(path, error);
    if (file.GetLength64() > static_cast<unsigned long long>(RorEdar::MaxFileLength))
        return RorEdar::MsgTooLarge + path;
    return {};
}

int Compute(const Options& options) {
    CStdioFile original;
    CStdioFile newFile;
    CReplacementFile patch;
    for (auto [file, path] : {std::pair{&original, &options.original}, std::pair{&newFile, &options.newFile}}) {
        std::string failure = OpenInput(*file, *path);
        if (!failure.empty()) return Fail(failure);
    }
    // The computation keeps the blocks of NEW it needs, and the check only
    // compares it in order: keeping its blocks too would cost memory for nothing.
    newFile.KeepNoBlocks();
    CFileException error;
    if (!OpenOutput(patch, options.patch, DefaultCreationMode(), {&original, &newFile}, &error)) {
        if (error.m_cause == CFileException::sharingViolation)
            return Fail("The patch file must be neither ORIGINAL nor NEW: " + options.patch);
        return Fail(OpenFailure(options.patch, error));
    }

    CCliProgress reporter(StyleFor(options));
    RorEdar::CPatchEngine engine(&reporter);
    RorEdar::MakeOptions make;
    make.form = options.best      ? RorEdar::PatchForm::Best
                : options.compact ? RorEdar::PatchForm::Compact
                                  : RorEdar::PatchForm::Classic;
    make.signature = options.signature;
    make.seal = !options.noSeal;
    make.verify = !options.noVerify;
    return engine.Make(original, newFile, patch, make) ? ExitFailure : ExitSuccess;
}
}  // namespace

int RunDiff(const Options& options) {
    return RunGuarded([&] { return Compute(options); });
}

}  // namespace Cli
