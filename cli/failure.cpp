/*
 * Turns failures into lines on standard error and verdicts into exit statuses. RunGuarded runs a
 * command's body and passes a thrown CException through Describe to Fail, while code that handles
 * a failure itself calls Fail or FailWithReason; both write through WriteFailure. The reason for a
 * file's failure is worked out when it is reported, from the error's cause, its system error
 * number and a new stat of the path. NoteFiles has to come first for that reason to say which file
 * of the run is meant.
 */
#include "cli/failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/cli_progress.h"
#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "engine/facade/patch_engine.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/core/exception.h"

namespace Cli {
namespace {
// Until NoteFiles fills it the paths are empty, which SameFile never matches.
Options g_files;

// Compares device and inode, so a link or another spelling of the path still counts as the same
// file; a path that is empty or cannot be examined matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string Reason(const CFileException& error) {
    const std::string path = error.m_strFileName.str();
    if (error.m_cause == CFileException::sharingViolation) {
        if (SameFile(path, g_files.original)) return "it is the original file";
        if (SameFile(path, g_files.patch)) return "it is the patch file";
        if (SameFile(path, g_files.newFile)) return "it is the new file";
        return "it is a file this run reads";
    }
    const int osError = static_cast<int>(error.m_lOsError);
    // Without a system error number only the cause is left to tell a short file from other
    // failures.
    if (osError <= 0) return error.m_cause == CFileException::endOfFile ? "Unexpected end of file" : "File error";
    // The file layer's words for an input (EINVAL) or an output (EPERM)
    // that is a device, FIFO, terminal or socket.
    struct stat st;
    // st holds something only when exists is true, so each test below asks that first.
    const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
    if ((osError == EINVAL || osError == EPERM) && exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return "it is not a regular file";
    // A folder that exists but takes no new file (/proc) has the system
    // say that something is missing.
    if (osError == ENOENT && exists && S_ISDIR(st.st_mode))
        return std::string("this folder cannot take a temporary file") +
               (path == TempFolder() ? " (TMPDIR names it)" : "");
    std::string reason = std::strerror(osError);
    // The file could be written, so it was the temporary file beside it that
    // could not be made.
    if ((osError == EACCES || osError == EPERM) && !path.empty() &&
        faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
        reason += " (the file may be written, but its folder cannot take the temporary file)";
    return reason;
}
}  // namespace

void NoteFiles(const Options& options) { g_files = options; }

void WriteFailure(const std::string& line) {
    if (!Console::AtLineStart()) _cprintf("\r\n");  // not over a bar left open
    std::fprintf(stderr, "%s\n", line.c_str());
}

int Fail(const std::string& message) {
    WriteFailure(FailureLine(message));
    return ExitFailure;
}

std::string ReasonText(const CFileException& error) {
    const std::string path = error.m_strFileName.str();
    return (path.empty() ? std::string() : path + ": ") + Reason(error);
}

int FailWithReason(const std::string& message, const CFileException& error) {
    WriteFailure(FailureLine(message));
    return Fail(ReasonText(error));
}

// The guard deletes e on return, after the text has been built from it.
std::string Describe(CException* e) {
    ExceptionGuard guard(e);
    if (auto* file = dynamic_cast<CFileException*>(e)) return ReasonText(*file);
    return e->GetErrorMessage().str();
}

int RunGuarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (CException* e) {
        return Fail(Describe(e));
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    }
}

int VerdictStatus(RorEdar::FailureKind kind) { return StatusOf(RorEdar::VerdictOf(kind)); }

int StatusOf(RorEdar::Verdict verdict) {
    switch (verdict) {
    case RorEdar::Verdict::Sound: return ExitSuccess;
    case RorEdar::Verdict::OtherOriginal: return ExitMismatch;
    case RorEdar::Verdict::Damaged: return ExitDamaged;
    // No verdict shares the status below with a value that is no enumerator.
    case RorEdar::Verdict::Failed: break;
    }
    return ExitFailure;
}

}  // namespace Cli
