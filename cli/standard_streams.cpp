/*
 * Lets standard streams and pipes stand where the engine needs files. Input that cannot be rewound
 * is copied to a scratch file, which is rewound before use: ReadStandardInput stops where the
 * patch ends, OpenReadable reads a pipe to its end. OpenOutput picks between a replacement for a
 * named file and one meant for standard output. RefuseStreams and RefuseReplacing open nothing and
 * return a message, or an empty string when the run may go on, so they are of use only before the
 * files are opened.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "engine/apply/patch_scanner.h"
#include "engine/format/format.h"
#include "platform/console/stop_signals.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/process_files.h"
#include "platform/file/replacement_file.h"

namespace Cli {
namespace {
// A patch longer than the engine's 32-bit lengths can state is no patch; a
// stream that never ends must not fill the disk.
constexpr std::uint64_t MaxStreamedPatch = 0xFFFFFFFFull;

// Compares spelling only: another path to the same stream does not count.
bool IsAnyOf(const std::string& path, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (path == name) return true;
    return false;
}
}  // namespace

bool IsStandardInputName(const std::string& path) {
    return IsAnyOf(path, {"-", "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"});
}

bool IsStandardOutputName(const std::string& path) {
    return IsAnyOf(path, {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"});
}

// An empty TMPDIR counts as unset.
std::string TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

bool StandardOutputClosed() { return WasClosedAtStart(STDOUT_FILENO); }

int FinishStandardOutput(int status) {
    // cout goes first because it may pass its text on to stdout's buffer, which fflush then
    // writes. EPIPE is left alone, since a reader that stops early is no failure.
    std::cout.flush();
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && errno != EPIPE)
        return Fail(std::string("Cannot write standard output: ") + std::strerror(errno));
    return status;
}

bool OpenOutput(CReplacementFile& file, const std::string& path, mode_t mode, std::initializer_list<const CFile*> keep,
                CFileException* error) {
    if (!IsStandardOutputName(path)) return file.OpenReplacement(path.c_str(), mode, keep, error);
    const std::string folder = TempFolder();
    return file.OpenForStream(STDOUT_FILENO, "standard output", folder.c_str(), (folder + "/(standard output)").c_str(),
                              error);
}

int ReadStandardInput(CFile& file, const std::string& signature) {
    const std::string folder = TempFolder();
    CFileException error;
    if (!OpenScratchFile(file, folder.c_str(), (folder + "/(standard input)").c_str(), &error))
        return FailWithReason("Cannot make a temporary file for standard input", error);
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    RorEdar::CPatchScanner scanner(signature);
    // A wrong or cut off patch is not reported here: the bytes kept so far stay in the scratch
    // file, and judging them is left to the code that reads it.
    while (!scanner.Wrong() && !scanner.Complete()) {
        // A silent stream must not keep a stop waiting: reads restart.
        if (!Console::WaitForInput(STDIN_FILENO)) EndStopped();
        ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Fail(ReasonText(CFileException(CFileException::OsErrorToException(errno), errno, "standard input")));
        }
        // Take says how many of the bytes to keep; of 1000 read with 300 kept, 300 are counted and
        // written.
        const size_t kept = scanner.Take(reinterpret_cast<const BYTE*>(buffer.data()), static_cast<size_t>(got));
        total += kept;
        // Checked before the write, so the scratch file never passes 4294967295 bytes; exactly
        // that many are still accepted.
        if (total > MaxStreamedPatch) return Fail("The patch on standard input is longer than 4 GiB");
        file.Write(buffer.data(), static_cast<UINT>(kept));
    }
    file.Seek(0, CFile::begin);
    return ExitSuccess;
}

// stat follows links, so a /dev/fd name that leads to a pipe counts. A missing file does not, and
// the ordinary open then reports it.
bool IsPipeName(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool OpenReadable(CFile& file, const std::string& path, CFileException* error) {
    if (!IsPipeName(path)) return file.Open(path.c_str(), ReadOnlySharedFlags, error);
    const auto failed = [&](int osError) {
        if (error) *error = CFileException(CFileException::OsErrorToException(osError), osError, path.c_str());
        return FALSE;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    const std::string folder = TempFolder();
    if (!OpenScratchFile(file, folder.c_str(), (folder + "/(" + path + ")").c_str(), error)) {
        ::close(fd);
        return FALSE;
    }
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        // A silent pipe must not keep a stop waiting.
        if (!Console::WaitForInput(fd)) EndStopped();
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // Saved first, because close may change errno.
            const int osError = errno;
            ::close(fd);
            return failed(osError);
        }
        total += static_cast<std::uint64_t>(got);
        // Checked as the bytes arrive, so a pipe that never ends is given up at the engine's limit
        // and cannot fill the disk.
        if (total > static_cast<std::uint64_t>(RorEdar::MaxFileLength)) {
            ::close(fd);
            return failed(EFBIG);
        }
        file.Write(buffer.data(), static_cast<UINT>(got));
    }
    ::close(fd);
    file.Seek(0, CFile::begin);
    return TRUE;
}

int OpenPatch(const Options& options, CFile& patch) {
    CFileException error;
    // Standard input is tested first: it may be a pipe too, and OpenReadable would copy it without
    // the scanner and wait for its end.
    if (IsStandardInputName(options.patch)) return ReadStandardInput(patch, options.signature);
    if (!OpenReadable(patch, options.patch, &error)) return FailWithReason(OpenFailureText + options.patch, error);
    return ExitSuccess;
}

std::string RefuseStreams(const Options& options, bool isDiff, bool isApply) {
    struct Argument {
        const char* name;
        const std::string& path;
        bool stream;  // may be a stream
    };
    // Only the spelling "-" is refused. NEW may be a stream when apply writes it, but not when
    // diff reads it.
    const Argument arguments[] = {
        {"ORIGINAL", options.original, false},
        {"NEW", options.newFile, isApply},
        {"PATCH", options.patch, true},
    };
    for (const Argument& argument : arguments)
        if (!argument.stream && argument.path == "-")
            return std::string(argument.name) +
                   " cannot be standard input or output here (./- names a file called \"-\")";
    const std::string& output = isDiff ? options.patch : options.newFile;
    if ((isDiff || isApply) && IsStandardOutputName(output) && isatty(STDOUT_FILENO))
        return "refusing to write binary data to a terminal";
    // diff writes PATCH, so only the other commands would read it from the terminal.
    if (!isDiff && IsStandardInputName(options.patch) && isatty(STDIN_FILENO))
        return "refusing to read binary data from a terminal";
    return {};
}

std::string RefuseReplacing(const Options& options, bool isDiff, bool isApply) {
    // info writes no file and apply --check leaves NEW unwritten, so neither can replace one.
    if (options.force || (!isDiff && !(isApply && !options.check))) return {};
    const std::string& output = isDiff ? options.patch : options.newFile;
    struct stat st;
    if (IsStandardOutputName(output) || ::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // An output that is the same file as an input passes here, so that diff's own refusal can name
    // the conflict; advice to use -f would mislead.
    for (const std::string* input : {&options.original, isDiff ? &options.newFile : &options.patch}) {
        struct stat other;
        if (::stat(input->c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino) return {};
    }
    return std::string(isDiff ? "PATCH" : "NEW") + " exists; use -f to replace it";
}

}  // namespace Cli
