#include "platform/file/replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/file/pending_files.h"
#include "platform/file/syscalls.h"

IMPLEMENT_DYNAMIC(CReplacementFile, CStdioFile)

namespace {
constexpr int MaxLinkHops = 40;
constexpr int MaxNameAttempts = 100;
constexpr size_t MaxNameStem = 64;  // keeps temporary names within NAME_MAX

std::string FolderOf(const std::string& path) { return FolderOfPath(path.c_str()).str(); }

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Fail(CFileException* error, int cause, int osError, const char* path) {
    if (!error) return;
    error->m_cause = cause;
    error->m_lOsError = osError;
    error->m_strFileName = path;
}

void FailOs(CFileException* error, int osError, const char* path) {
    Fail(error, CFileException::OsErrorToException(osError), osError, path);
}

// Follows symbolic links at path to the file that writing through it reaches,
// existing or not. 0 or an errno value.
int ResolveLinks(std::string& path) {
    const FileSysCalls& sys = ActiveFileSysCalls();
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st;
        if (sys.lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        char target[4096];
        ssize_t length = sys.readlink(path.c_str(), target, sizeof target);
        if (length < 0) return errno;
        if (static_cast<size_t>(length) >= sizeof target) return ENAMETOOLONG;
        std::string next(target, static_cast<size_t>(length));
        path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    return ELOOP;
}

std::string RandomSuffix() {
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        now ^= static_cast<unsigned long long>(getpid()) << 40;
        for (unsigned char& b : bytes) { b = static_cast<unsigned char>(now); now = now * 6364136223846793005ULL + 1; }
    }
    char text[2 * sizeof bytes + 1];
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

// Creates a new file exclusively and lists it as pending, with the fatal
// signals held off so that no file can exist unlisted.
int CreatePending(const std::string& path, int& fd) {
    sigset_t fatal, saved;
    sigemptyset(&fatal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&fatal, sig);
    sigprocmask(SIG_BLOCK, &fatal, &saved);
    int osError = 0;
    fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        osError = errno;
    } else if (!PendingFiles::Add(path.c_str())) {
        ActiveFileSysCalls().close(fd);
        ActiveFileSysCalls().unlink(path.c_str());
        fd = -1;
        osError = EMFILE;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return osError;
}

// 0 when an existing destination could be replaced, else an errno value.
int CheckDestination(const std::string& target, std::initializer_list<const CFile*> keep, int& cause) {
    const FileSysCalls& sys = ActiveFileSysCalls();
    cause = -1;
    struct stat st;
    if (NameOf(target).empty()) return EISDIR;
    if (sys.stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    for (const CFile* file : keep) {
        struct stat other;
        if (file && file->IsOpen() && sys.fstat(file->GetHandle(), &other) == 0 && other.st_dev == st.st_dev &&
            other.st_ino == st.st_ino) {
            cause = CFileException::sharingViolation;
            return EBUSY;
        }
    }
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A device, pipe or socket must never be replaced by a regular file.
    if (!S_ISREG(st.st_mode)) return EPERM;
    // Refuse what opening it for writing would have refused.
    const int fd = OpenRetrying(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    sys.close(fd);
    return 0;
}
}  // namespace

CReplacementFile::~CReplacementFile() { Discard(); }

BOOL CReplacementFile::OpenReplacement(const char* destPath, mode_t mode, std::initializer_list<const CFile*> keep,
                                       CFileException* error) {
    Discard();
    std::string target = destPath;
    int osError = ResolveLinks(target);
    int cause = -1;
    if (osError == 0) osError = CheckDestination(target, keep, cause);
    if (osError != 0) {
        if (cause >= 0) Fail(error, cause, osError, destPath);
        else FailOs(error, osError, destPath);
        return FALSE;
    }
    std::string stem = NameOf(target).substr(0, MaxNameStem);
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        temp = FolderOf(target) + "/." + stem + "." + RandomSuffix() + ".tmp";
        osError = CreatePending(temp, fd);
        if (osError != EEXIST) break;
    }
    if (fd < 0) {
        FailOs(error, osError, destPath);
        return FALSE;
    }
    if (ActiveFileSysCalls().fchmod(fd, mode & 0777) != 0) {
        osError = errno;
        ActiveFileSysCalls().close(fd);
        ActiveFileSysCalls().unlink(temp.c_str());
        PendingFiles::Forget(temp.c_str());
        FailOs(error, osError, destPath);
        return FALSE;
    }
    // Named for the destination, so that errors name the file the user sees.
    Attach(fd, target.c_str(), modeReadWrite);
    StartWritebackEarly();
    m_strTempPath = temp.c_str();
    return TRUE;
}

void CReplacementFile::Commit() {
    if (!IsPending()) AfxThrowFileException(CFileException::invalidFile, EBADF, GetFilePath());
    const FileSysCalls& sys = ActiveFileSysCalls();
    std::string target = GetFilePath().str();
    try {
        Sync();
        Close();
        if (sys.rename(m_strTempPath, target.c_str()) != 0)
            AfxThrowFileException(CFileException::OsErrorToException(errno), errno, target.c_str());
    } catch (CException*) {
        Discard();
        throw;
    }
    PendingFiles::Forget(m_strTempPath);
    m_strTempPath.Empty();
    // Make the rename itself survive a power cut.
    std::string folder = FolderOf(target);
    const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) AfxThrowFileException(CFileException::OsErrorToException(errno), errno, folder.c_str());
    int result = sys.fsync(fd);
    int osError = errno;
    sys.close(fd);
    if (result != 0 && osError != EINVAL)
        AfxThrowFileException(CFileException::OsErrorToException(osError), osError, folder.c_str());
}

void CReplacementFile::Discard() {
    Abort();
    if (!IsPending()) return;
    ActiveFileSysCalls().unlink(m_strTempPath);
    PendingFiles::Forget(m_strTempPath);
    m_strTempPath.Empty();
}

mode_t DefaultCreationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
