// roredar diff: computes a patch into a temporary file beside PATCH, seals it,
// checks that applying it to ORIGINAL rebuilds NEW, and only then renames it
// into place (or, for "-", copies it to standard output).
#include <cstring>
#include <string>
#include <utility>

#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/standard_streams.h"
#include "cli/verify_stream.h"
#include "engine/calculator.h"
#include "engine/format/format.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "engine/format/seal.h"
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

    DADRorEdarCalculator engine;
    UseReporter(engine, options);  // the engine stops at the first failure
    DADDiffFileHeader header(options.signature.c_str());
    const bool computed = !RunEngine(engine, [&] {
        if (options.best) engine.ComputeBestDiff(&original, &newFile, &patch, &header);
        else if (options.compact) engine.ComputeCompactDiff(&original, &newFile, &patch, &header);
        else engine.ComputeDiff(&original, &newFile, &patch, &header);
    });
    if (!computed) return ExitFailure;
    // After the engine's bytes, which stay as they are; the check below reads it too.
    if (!options.noSeal) RorEdar::AppendSeal(&original, &newFile, &patch);

    if (!options.noVerify) {
        original.Seek(0, CFile::begin);
        newFile.Seek(0, CFile::begin);
        patch.Seek(0, CFile::begin);
        CVerifyStream rebuilt(&newFile);
        const bool rebuilds = !RunEngine(engine, [&] { engine.ApplyDiff(&original, &rebuilt, &patch, &header); });
        if (!rebuilds || !rebuilt.Matches())
            return Fail("Verification failed: the patch does not rebuild " + options.newFile);
    }
    patch.Commit();
    return ExitSuccess;
}
}  // namespace

int RunDiff(const Options& options) {
    return RunGuarded([&] { return Compute(options); });
}

}  // namespace Cli
