// roredar diff: the facade makes the patch into a temporary file beside
// PATCH, seals it, checks that applying it to ORIGINAL rebuilds NEW, and only
// then renames it into place (or, for "-", copies it to standard output).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
    if (!OpenReadable(file, path, &error)) return OpenFailure(path, error);
    if (file.GetLength64() > static_cast<unsigned long long>(RorEdar::MaxFileLength))
        return RorEdar::MsgTooLarge + path;
    return {};
}

// One line after the bars, as compressors give one: the sizes, the ratio,
// the time. Left out where the patch's length cannot be told (a pipe).
void PrintSummary(const Options& options, unsigned long long originalLength, unsigned long long newLength,
                  double seconds) {
    struct stat st;
    const bool streamed = IsStandardOutputName(options.patch);
    if ((streamed ? ::fstat(STDOUT_FILENO, &st) : ::stat(options.patch.c_str(), &st)) != 0 || !S_ISREG(st.st_mode))
        return;
    const auto length = static_cast<unsigned long long>(st.st_size);
    const double ratio = newLength == 0 ? 0.0 : 100.0 * static_cast<double>(length) / static_cast<double>(newLength);
    std::fprintf(stderr, "%s: %llu bytes for a new file of %llu (%.2f%%), original %llu bytes, %.2f s\n",
                 streamed ? "standard output" : options.patch.c_str(), length, newLength, ratio, originalLength,
                 seconds);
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
    make.modelPrograms = !options.noProgramModel;
    const auto start = std::chrono::steady_clock::now();
    if (engine.Make(original, newFile, patch, make)) return ExitFailure;
    if (StyleFor(options) == ProgressStyle::Bars && isatty(STDERR_FILENO))
        PrintSummary(options, original.GetLength64(), newFile.GetLength64(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return ExitSuccess;
}
}  // namespace

int RunDiff(const Options& options) {
    return RunGuarded([&] { return Compute(options); });
}

}  // namespace Cli
