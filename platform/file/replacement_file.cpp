#include "platform/file/replacement_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file/pending_files.h"
#include "platform/file/syscalls.h"

IMPLEMENT_DYNAMIC(CReplacementFile, CStdioFile)

namespace {
constexpr int MaxLinkHops = 40;
constexpr int MaxNameAttempts = 100;
constexpr size_t MaxNameStem = 64;  // keeps temporary names within NAME_MAX

std::string FolderOf(const std::string& path) { return FolderOfPath(path.c_str()).str(); }

// A path ending in a slash gives an empty name, which CheckDestination refuses as a folder.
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
    // The bound allows one look more than there are links to follow: after 40 links, the last
    // lstat may still find the final file. Another link there ends in ELOOP.
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st;
        if (sys.lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        char target[4096];
        ssize_t length = sys.readlink(path.c_str(), target, sizeof target);
        if (length < 0) return errno;
        // readlink does not report a target it had to cut, so a full buffer is treated as too
        // long.
        if (static_cast<size_t>(length) >= sizeof target) return ENAMETOOLONG;
        std::string next(target, static_cast<size_t>(length));
        // A relative target counts from the link's own folder: d/link holding new.txt leads to
        // d/new.txt.
        path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    return ELOOP;
}

std::string RandomSuffix() {
    unsigned char bytes[8];
    // GRND_NONBLOCK fails rather than wait for the random pool early in boot. The clock mixed with
    // the process id is then enough, because a name already taken gives EEXIST and the callers try
    // another.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        now ^= static_cast<unsigned long long>(getpid()) << 40;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(now);
            now = now * 6364136223846793005ULL + 1;
        }
    }
    // Two digits for each of 8 bytes and one terminator make 17 characters; each pair overwrites
    // the null written after the one before.
    char text[2 * sizeof bytes + 1];
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

// Runs body with the fatal signals held off, so that no file can exist
// unlisted or listed after it is gone.
template <typename Body>
void WithFatalSignalsHeld(Body body) {
    sigset_t fatal, saved;
    sigemptyset(&fatal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&fatal, sig);
    sigprocmask(SIG_BLOCK, &fatal, &saved);
    body();
    // Restoring the saved mask, rather than unblocking the four signals, keeps blocked whatever
    // the caller had blocked. A signal that arrived meanwhile is delivered now.
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// What a temporary name starts with: the destination's name, cut short at a
// character boundary.
std::string StemOf(const std::string& name) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character occupies
    // bytes 63 and 64, name[64] is such a byte, so the length drops from 64 to 63 and the
    // character is left out whole. A name of 64 bytes or fewer is kept as it is.
    size_t length = std::min(name.size(), MaxNameStem);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    return name.substr(0, length);
}

// The longest result is 1 + 64 + 1 + 16 + 4 = 86 bytes.
std::string TempName(const std::string& stem) { return "." + stem + "." + RandomSuffix() + ".tmp"; }

// This link leads to the open file even when it has no name in any folder, which is what lets
// LinkUnnamed give it one.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in folderFd, or -1 with osError set; osError 0 and -1
// when the filesystem (or a system without /proc to name it later) has none.
int CreateUnnamed(int folderFd, int& osError) {
    osError = 0;
    int fd = OpenAtRetrying(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // These values are how a kernel or filesystem without O_TMPFILE answers, so osError stays
        // 0 and CreateTemporary falls back to a named file. Other errors are reported.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) osError = errno;
        return -1;
    }
    struct stat st;
    // LinkUnnamed depends on this path at Commit. Testing it now, while a named file can still be
    // made instead, avoids a failure after all the data has been written.
    if (::stat(DescriptorPath(fd).c_str(), &st) != 0) {
        ActiveFileSysCalls().close(fd);
        return -1;
    }
    return fd;
}

// Creates a new file exclusively under a fresh name and lists it as pending.
int CreateNamed(int folderFd, const std::string& stem, std::string& name, int& fd) {
    // Starting at EEXIST lets the first attempt run; after that only a name already taken leads to
    // another.
    int osError = EEXIST;
    for (int attempt = 0; attempt < MaxNameAttempts && osError == EEXIST; ++attempt) {
        name = TempName(stem);
        WithFatalSignalsHeld([&] {
            osError = 0;
            fd = OpenAtRetrying(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                osError = errno;
            } else if (!PendingFiles::Add(folderFd, name.c_str())) {
                // An unlisted file would survive an early exit, so it is given up at once. EMFILE
                // also ends the loop, since a different name would not help.
                ActiveFileSysCalls().close(fd);
                ActiveFileSysCalls().unlinkat(folderFd, name.c_str(), 0);
                fd = -1;
                osError = EMFILE;
            }
        });
    }
    return osError;
}

// The unlink comes first: in the opposite order, a process ending between the two calls would
// leave the file behind with no entry for it.
void Unlist(int folderFd, const std::string& name) {
    ActiveFileSysCalls().unlinkat(folderFd, name.c_str(), 0);
    PendingFiles::Forget(folderFd, name.c_str());
}

// The folder, opened so that it can be synced where it can be read. -1 with errno.
int OpenFolder(const std::string& folder, bool& syncs) {
    syncs = true;
    int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // A folder may permit creating files but not reading it. O_PATH needs no read permission and
    // still serves as the base for the calls that take a folder, but fsync rejects such a
    // descriptor.
    if (fd < 0 && errno == EACCES) {
        syncs = false;
        fd = OpenRetrying(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    }
    return fd;
}

// A temporary file in the open folder: unnamed where possible, else named
// (and listed as pending, name filled). 0 or an errno value.
int CreateTemporary(int folderFd, const std::string& stem, std::string& name, int& fd) {
    int osError;
    name.clear();
    fd = CreateUnnamed(folderFd, osError);
    // Only -1 with osError 0 means that unnamed files are not available here. On success, an empty
    // name tells the caller that there is no entry to unlink.
    if (fd >= 0 || osError != 0) return osError;
    return CreateNamed(folderFd, stem, name, fd);
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// 0 when the destination is missing or could be replaced, else an errno
// value; existing tells which, and mode then holds its permission bits.
int CheckDestination(const std::string& target, std::initializer_list<const CFile*> keep, int& cause, bool& existing,
                     mode_t& mode) {
    const FileSysCalls& sys = ActiveFileSysCalls();
    cause = -1;
    existing = false;
    struct stat st;
    if (NameOf(target).empty()) return EISDIR;
    if (sys.stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    existing = true;
    mode = st.st_mode & 0777;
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
    // What the path reaches, magic links (/dev/fd/3 on a pipe) included: no
    // name in a folder to replace when that is no regular file.
    struct stat reached;
    int osError = 0;
    if (ActiveFileSysCalls().stat(destPath, &reached) == 0 && !S_ISREG(reached.st_mode) && !S_ISDIR(reached.st_mode))
        osError = EPERM;
    if (osError == 0) osError = ResolveLinks(target);
    int cause = -1;
    bool existing = false;
    mode_t ownMode = 0;
    if (osError == 0) osError = CheckDestination(target, keep, cause, existing, ownMode);
    // An existing file keeps its own bits; a new one is created as cp does.
    mode = existing ? ownMode : mode & 0777 & ~CurrentUmask();
    if (osError != 0) {
        if (cause >= 0) Fail(error, cause, osError, destPath);
        else FailOs(error, osError, destPath);
        return FALSE;
    }
    const int folderFd = OpenFolder(FolderOf(target), m_folderSyncs);
    if (folderFd < 0) {
        FailOs(error, errno, destPath);
        return FALSE;
    }
    std::string name;
    int fd = -1;
    osError = CreateTemporary(folderFd, StemOf(NameOf(target)), name, fd);
    if (osError == 0 && ActiveFileSysCalls().fchmod(fd, mode) != 0) {
        osError = errno;
        ActiveFileSysCalls().close(fd);
        if (!name.empty()) Unlist(folderFd, name);
    }
    if (osError != 0) {
        ActiveFileSysCalls().close(folderFd);
        FailOs(error, osError, destPath);
        return FALSE;
    }
    // Named for the destination, so that errors name the file the user sees.
    Attach(fd, target.c_str(), modeReadWrite);
    StartWritebackEarly();
    m_folderFd = folderFd;
    m_destinationExisted = existing;
    m_strTargetName = NameOf(target).c_str();
    m_strTempName = name.c_str();
    if (!name.empty()) m_strTempPath = (FolderOf(target) + "/" + name).c_str();
    return TRUE;
}

BOOL CReplacementFile::OpenForStream(int fd, const char* streamName, const char* folder, const char* displayName,
                                     CFileException* error) {
    Discard();
    if (!OpenScratchFile(*this, folder, displayName, error)) return FALSE;
    // No name is looked up in this folder for a stream: the descriptor only makes IsPending true,
    // so O_PATH is enough.
    const int folderFd = OpenRetrying(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd < 0) {
        FailOs(error, errno, folder);
        Abort();
        return FALSE;
    }
    m_folderFd = folderFd;
    m_folderSyncs = false;
    m_streamFd = fd;
    m_strStreamName = streamName;
    return TRUE;
}

void CReplacementFile::Commit() {
    if (!IsPending()) AfxThrowFileException(CFileException::invalidFile, EBADF, GetFilePath());
    // A run being stopped puts nothing in place, however far it got.
    if (PendingFiles::StopAsked()) {
        Discard();
        return;
    }
    if (m_streamFd >= 0) {
        try {
            CopyToStream();
        } catch (CException*) {
            Discard();
            throw;
        }
        Discard();
        return;
    }
    try {
        Sync();
        // Where nothing is replaced, the unnamed file takes its name in one
        // step: no moment where a killed run leaves a temporary name.
        const bool linked = m_strTempName.IsEmpty() && !m_destinationExisted && LinkToTarget();
        if (!linked && m_strTempName.IsEmpty()) LinkUnnamed();
        Close();
        if (!linked) RenameIntoPlace();
    } catch (CException*) {
        Discard();
        throw;
    }
    // Make the rename itself survive a power cut.
    int result = m_folderSyncs ? ActiveFileSysCalls().fsync(m_folderFd) : 0;
    int osError = errno;
    CloseFolder();
    if (result != 0 && osError != EINVAL)
        AfxThrowFileException(CFileException::OsErrorToException(osError), osError, FolderOfPath(GetFilePath()));
}

void CReplacementFile::LinkUnnamed() {
    const std::string from = DescriptorPath(GetHandle());
    const std::string stem = StemOf(m_strTargetName.str());
    int osError = EEXIST;
    for (int attempt = 0; attempt < MaxNameAttempts && osError == EEXIST; ++attempt) {
        std::string name = TempName(stem);
        WithFatalSignalsHeld([&] {
            osError = 0;
            // AT_SYMLINK_FOLLOW links the open file rather than the /proc link itself. linkat
            // never overwrites, which is why the file gets a temporary name first and a rename
            // replaces the destination.
            if (ActiveFileSysCalls().linkat(AT_FDCWD, from.c_str(), m_folderFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                osError = errno;
            } else if (PendingFiles::Add(m_folderFd, name.c_str())) {
                // Recorded as soon as it is listed, so that Discard can remove the file if Close
                // or the rename fails.
                m_strTempName = name.c_str();
            } else {
                Unlist(m_folderFd, name);
                osError = EMFILE;
            }
        });
    }
    if (osError != 0) AfxThrowFileException(CFileException::OsErrorToException(osError), osError, GetFilePath());
}

bool CReplacementFile::LinkToTarget() {
    const std::string from = DescriptorPath(GetHandle());
    if (ActiveFileSysCalls().linkat(AT_FDCWD, from.c_str(), m_folderFd, m_strTargetName, AT_SYMLINK_FOLLOW) == 0)
        return true;
    // A file that appeared there meanwhile is replaced as any other.
    if (errno == EEXIST) return false;
    AfxThrowFileException(CFileException::OsErrorToException(errno), errno, GetFilePath());
}

void CReplacementFile::RenameIntoPlace() {
    const FileSysCalls& sys = ActiveFileSysCalls();
    const CString target = GetFilePath();
    // Both names are in one folder, so the replacement is a single step: other processes find
    // either the old file or the new one.
    if (sys.renameat(m_folderFd, m_strTempName, m_folderFd, m_strTargetName) != 0)
        AfxThrowFileException(CFileException::OsErrorToException(errno), errno, target);
    PendingFiles::Forget(m_folderFd, m_strTempName);
    // An empty name tells a later Discard, including the destructor's, that there is nothing to
    // unlink.
    m_strTempName.Empty();
    m_strTempPath.Empty();
}

void CReplacementFile::CopyToStream() {
    // pread below bypasses the stream's buffer, so bytes still held there must reach the file
    // first.
    Flush();
    const FileSysCalls& sys = ActiveFileSysCalls();
    const std::uint64_t length = GetLength64();
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t at = 0; at < length;) {
        ssize_t got = sys.pread(GetHandle(), buffer.data(), std::min<std::uint64_t>(buffer.size(), length - at),
                                static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // Reading nothing before length is reached sets no errno, so it is reported as EIO.
        if (got <= 0) {
            int osError = got < 0 ? errno : EIO;
            AfxThrowFileException(CFileException::OsErrorToException(osError), osError, GetFilePath());
        }
        for (ssize_t done = 0; done < got;) {
            // A pipe may take only part: if 65536 of 1048576 bytes go out, done advances by 65536
            // and the rest is offered again.
            ssize_t put = ::write(m_streamFd, buffer.data() + done, static_cast<size_t>(got - done));
            // A non-blocking descriptor answers EAGAIN while it is full; poll then waits without a
            // time limit instead of spinning.
            if (put < 0 && errno == EAGAIN) {
                pollfd out = {m_streamFd, POLLOUT, 0};
                ::poll(&out, 1, -1);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                int osError = put < 0 ? errno : EIO;
                AfxThrowFileException(CFileException::OsErrorToException(osError), osError, m_strStreamName);
            }
            done += put;
        }
        at += static_cast<std::uint64_t>(got);
    }
}

void CReplacementFile::CloseFolder() {
    if (m_folderFd >= 0) ActiveFileSysCalls().close(m_folderFd);
    m_folderFd = -1;
}

void CReplacementFile::Discard() {
    Abort();
    // Must come before CloseFolder, because the name is resolved against m_folderFd. The fields
    // cleared below leave a repeated call nothing to remove.
    if (!m_strTempName.IsEmpty()) Unlist(m_folderFd, m_strTempName.str());
    CloseFolder();
    m_strTempName.Empty();
    m_strTempPath.Empty();
    m_strTargetName.Empty();
    m_streamFd = -1;
}

BOOL OpenScratchFile(CFile& file, const char* folder, const char* displayName, CFileException* error) {
    bool syncs;
    const int folderFd = OpenFolder(folder, syncs);
    if (folderFd < 0) {
        FailOs(error, errno, folder);
        return FALSE;
    }
    std::string name;
    int fd = -1;
    int osError = CreateTemporary(folderFd, "roredar", name, fd);
    // Where it had to be named, the name goes at once: the open file stays.
    if (osError == 0 && !name.empty()) WithFatalSignalsHeld([&] { Unlist(folderFd, name); });
    // The folder served only to create the file and remove its name, so it is closed on success
    // and failure alike.
    ActiveFileSysCalls().close(folderFd);
    if (osError != 0) {
        FailOs(error, osError, folder);
        return FALSE;
    }
    file.Attach(fd, displayName, CFile::modeReadWrite);
    return TRUE;
}

mode_t DefaultCreationMode() { return 0666 & ~CurrentUmask(); }
