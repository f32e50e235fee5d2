#include "platform/file/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <typeinfo>

#include "platform/file/syscalls.h"

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {
constexpr std::uint64_t WritebackChunk = 8 << 20;
constexpr size_t JumpBlockSize = CBlockCache::BlockSize;

int OpenFlagsToPosix(UINT flags) {
    int posix = O_CLOEXEC;
    switch (flags & 3) {
    case CFile::modeWrite: posix |= O_WRONLY; break;
    case CFile::modeReadWrite: posix |= O_RDWR; break;
    default: posix |= O_RDONLY; break;
    }
    if (flags & CFile::modeCreate) posix |= O_CREAT | ((flags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    return posix;
}
}  // namespace

CFile::CFile() : CFile(kDefaultBufferSize) {}

CFile::CFile(size_t bufferSize) : m_buffer(bufferSize), m_window(m_buffer.data()) {}

CFile::CFile(const char* path, UINT openFlags) : CFile() {
    CFileException error;
    if (!Open(path, openFlags, &error)) AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() { Abort(); }

void CFile::ResetState() {
    m_fd = hFileNull;
    m_position = 0;
    m_bufferStart = 0;
    m_bufferLength = 0;
    m_window = m_buffer.data();
    m_dirty = false;
    m_inlineLength = 0;
    m_writtenSinceWriteback = 0;
    m_keepsBlocks = false;
    m_jumpCache.reset();
    Unmap();
}

BOOL CFile::Open(const char* path, UINT openFlags, CFileException* error) {
    Abort();
    m_strFileName = path;
    const FileSysCalls& sys = ActiveFileSysCalls();
    // Opening a FIFO to read would wait for a writer: a read-only open never
    // waits (on a regular file the flag changes nothing).
    const bool readOnly = (openFlags & 3) == modeRead && !(openFlags & modeCreate);
    int fd = OpenRetrying(path, OpenFlagsToPosix(openFlags) | (readOnly ? O_NONBLOCK : 0), 0666);
    int osError = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // A folder opens for reading on POSIX but is no file to read; nor is a
        // device, FIFO or socket, whose data may never end or cannot be sought.
        struct stat st;
        if (sys.fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || (readOnly && !S_ISREG(st.st_mode)))) {
            sys.close(fd);
            fd = -1;
            osError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        }
    }
    // From here reads wait as usual: a network or user-space file system may
    // honour the flag even on a regular file.
    if (fd >= 0 && readOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (fd < 0) {
        if (error) {
            error->m_cause = CFileException::OsErrorToException(osError);
            error->m_lOsError = osError;
            error->m_strFileName = path;
        }
        return FALSE;
    }
    Attach(fd, path, openFlags);
    return TRUE;
}

void CFile::Attach(int fd, const char* path, UINT openFlags) {
    Abort();
    ResetState();
    m_fd = fd;
    m_strFileName = path;
    m_keepsBlocks = (openFlags & 3) == modeRead;
}

void CFile::KeepNoBlocks() {
    m_keepsBlocks = false;
    if (m_window != m_buffer.data()) {  // the window is a kept block
        m_window = m_buffer.data();
        m_bufferLength = 0;
        m_inlineLength = 0;
    }
    m_jumpCache.reset();
}

void CFile::ThrowOsError(int osError) const {
    AfxThrowFileException(CFileException::OsErrorToException(osError), osError, m_strFileName);
}

DWORD CFile::GetPosition() const { return static_cast<DWORD>(m_position); }

LONG CFile::Seek(LONG offset, UINT from) {
    std::int64_t base = 0;
    if (from == current) base = static_cast<std::int64_t>(m_position);
    else if (from == end) base = static_cast<std::int64_t>(GetLength64());
    std::int64_t target = base + offset;
    if (target < 0) AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    m_position = static_cast<std::uint64_t>(target);
    return static_cast<LONG>(target);
}

std::uint64_t CFile::GetLength64() const {
    struct stat st;
    if (ActiveFileSysCalls().fstat(m_fd, &st) != 0) ThrowOsError(errno);
    std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    if (m_dirty) length = std::max<std::uint64_t>(length, m_bufferStart + m_bufferLength);
    return length;
}

DWORD CFile::GetLength() const { return static_cast<DWORD>(GetLength64()); }

size_t CFile::ReadDirect(void* buffer, size_t count, std::uint64_t at) {
    // Short reads are retried until the end of the data, so that a caller sees
    // fewer bytes than asked only at the end.
    auto* out = static_cast<BYTE*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t got = ActiveFileSysCalls().pread(m_fd, out + done, count - done, static_cast<off_t>(at + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(errno);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void CFile::WriteDirect(const void* buffer, size_t count, std::uint64_t at) {
    const auto* in = static_cast<const BYTE*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ActiveFileSysCalls().pwrite(m_fd, in + done, count - done, static_cast<off_t>(at + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(errno);
        }
        if (put == 0) ThrowOsError(ENOSPC);
        done += static_cast<size_t>(put);
    }
    m_writtenSinceWriteback += count;
    if (m_earlyWriteback && m_writtenSinceWriteback >= WritebackChunk) {
        ActiveFileSysCalls().sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        m_writtenSinceWriteback = 0;
    }
}

void CFile::FlushBuffer() {
    if (!m_dirty) return;
    // Whatever happens, the data leaves the buffer: a failed write is reported
    // once and not retried by a later flush or the destructor.
    m_dirty = false;
    size_t length = m_bufferLength;
    m_bufferLength = 0;
    WriteDirect(m_buffer.data(), length, m_bufferStart);
    m_bufferLength = length;  // now a faithful copy of the file: keep it as a read window
}

size_t CFile::FillBuffer(std::uint64_t at) {
    if (at < m_mappedLength) {
        m_window = m_mapped;
        m_bufferStart = 0;
        m_bufferLength = static_cast<size_t>(m_mappedLength);
        m_inlineLength = OwnReads() ? m_bufferLength : 0;
        return static_cast<size_t>(m_mappedLength - at);
    }
    // A read after a jump (a copy from somewhere else in the original) gets
    // only the aligned block around it. Reading on doubles the span each time
    // up to a whole window: a short copy across a block's end fetches little,
    // a long one soon gets whole windows.
    size_t size = m_buffer.size();
    std::uint64_t start = at;
    const bool jump = at != m_bufferStart + m_bufferLength && size > JumpBlockSize;
    if (jump) {
        size = JumpBlockSize;
        start -= at % JumpBlockSize;
        if (m_keepsBlocks && !m_jumpCache) m_jumpCache.reset(AfxNew<CBlockCache>());  // no memory: CMemoryException
    } else if (m_bufferLength >= JumpBlockSize) {
        size = std::min(size, 2 * m_bufferLength);
    }
    m_bufferStart = start;
    m_bufferLength = 0;
    m_window = m_buffer.data();
    m_inlineLength = 0;
    // A kept block is read where it is: a jump then copies only what is asked.
    const bool aligned = start % JumpBlockSize == 0;
    const BYTE* kept = m_jumpCache && aligned ? m_jumpCache->Find(start / JumpBlockSize) : nullptr;
    if (kept) {
        m_window = kept;
        m_bufferLength = JumpBlockSize;
    } else if (jump && m_jumpCache) {
        BYTE* slot = m_jumpCache->Claim(start / JumpBlockSize);
        m_window = slot;
        m_bufferLength = ReadDirect(slot, JumpBlockSize, start);
        if (m_bufferLength == JumpBlockSize) m_jumpCache->Keep(start / JumpBlockSize);
    } else {
        m_bufferLength = ReadDirect(m_buffer.data(), size, start);
        if (m_jumpCache) m_jumpCache->StoreSpan(start, m_buffer.data(), m_bufferLength);
    }
    if (OwnReads()) m_inlineLength = m_bufferLength;
    const std::uint64_t before = at - start;
    return m_bufferLength > before ? m_bufferLength - before : 0;
}

UINT CFile::Read(void* buffer, UINT count) {
    // The engine's common case, one byte or a small block inside the clean
    // window, costs no more than a copy.
    const std::uint64_t inWindow = m_position - m_bufferStart;
    if (!m_dirty && m_position >= m_bufferStart && inWindow + count <= m_bufferLength) {
        const BYTE* from = m_window + inWindow;
        if (count == 1) *static_cast<BYTE*>(buffer) = *from;
        else std::memcpy(buffer, from, count);
        m_position += count;
        return count;
    }
    return ReadOutsideWindow(buffer, count);
}

bool CFile::OwnReads() {
    if (m_ownReads < 0) m_ownReads = typeid(*this) == typeid(CFile) || typeid(*this) == typeid(CStdioFile);
    return m_ownReads > 0;
}

int CFile::ReadByteOutsideWindow() {
    BYTE byte;
    const UINT got = OwnReads() ? CFile::Read(&byte, 1) : Read(&byte, 1);
    return got == 1 ? byte : -1;
}

UINT CFile::ReadBytes(void* buffer, UINT count) {
    if (OwnReads()) return CFile::Read(buffer, count);
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count && Read(out + done, 1) == 1) ++done;
    return done;
}

UINT CFile::ReadOutsideWindow(void* buffer, UINT count) {
    if (count == 0) return 0;
    if (m_fd == hFileNull) AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    FlushBuffer();
    auto* out = static_cast<BYTE*>(buffer);
    size_t done = 0;
    while (done < count) {
        std::uint64_t windowEnd = m_bufferStart + m_bufferLength;
        if (m_position >= m_bufferStart && m_position < windowEnd) {
            size_t take = std::min<std::uint64_t>(count - done, windowEnd - m_position);
            std::memcpy(out + done, m_window + (m_position - m_bufferStart), take);
            done += take;
            m_position += take;
            continue;
        }
        size_t want = count - done;
        if (want >= m_buffer.size() && m_position >= m_mappedLength) {
            size_t got = ReadDirect(out + done, want, m_position);
            done += got;
            m_position += got;
            break;
        }
        if (FillBuffer(m_position) == 0) break;
    }
    return static_cast<UINT>(done);
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    m_inlineLength = 0;  // the window is about to hold written data
    if (m_fd == hFileNull) AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    const auto* in = static_cast<const BYTE*>(buffer);
    if (m_dirty && m_position != m_bufferStart + m_bufferLength) FlushBuffer();
    if (!m_dirty) {
        // Start a fresh write run here; the read window, if any, may go stale.
        m_bufferStart = m_position;
        m_bufferLength = 0;
        m_window = m_buffer.data();
        m_dirty = true;
    }
    if (count >= m_buffer.size()) {
        FlushBuffer();
        m_bufferLength = 0;
        WriteDirect(in, count, m_position);
        m_position += count;
        return;
    }
    size_t done = 0;
    while (done < count) {
        size_t take = std::min<size_t>(count - done, m_buffer.size() - m_bufferLength);
        std::memcpy(m_buffer.data() + m_bufferLength, in + done, take);
        m_bufferLength += take;
        done += take;
        m_position += take;
        if (m_bufferLength == m_buffer.size()) {
            FlushBuffer();
            m_bufferStart = m_position;
            m_bufferLength = 0;
            m_dirty = true;
        }
    }
}

void CFile::Flush() {
    if (m_fd == hFileNull) return;
    FlushBuffer();
}

void CFile::Sync() {
    Flush();
    if (m_fd == hFileNull) return;
    if (ActiveFileSysCalls().fsync(m_fd) != 0 && errno != EINVAL) ThrowOsError(errno);
}

void CFile::Close() {
    if (m_fd == hFileNull) return;
    int flushError = 0;
    try {
        FlushBuffer();
    } catch (CFileException* e) {
        flushError = static_cast<int>(e->m_lOsError);
        e->Delete();
    }
    int closeResult = ActiveFileSysCalls().close(m_fd);
    int closeError = closeResult != 0 ? errno : 0;
    ResetState();
    if (flushError) ThrowOsError(flushError);
    if (closeError && closeError != EINTR) ThrowOsError(closeError);
}

void CFile::Abort() {
    if (m_fd != hFileNull) ActiveFileSysCalls().close(m_fd);
    ResetState();
}

std::uint64_t CFile::GetFreeSpace() const {
    const FileSysCalls& sys = ActiveFileSysCalls();
    struct stat st;
    struct statvfs vfs;
    if (m_fd == hFileNull || sys.fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || sys.fstatvfs(m_fd, &vfs) != 0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

UINT CFile::GetPermissionBits() const {
    struct stat st;
    if (ActiveFileSysCalls().fstat(m_fd, &st) != 0) ThrowOsError(errno);
    return static_cast<UINT>(st.st_mode & 0777);
}

CString FolderOfPath(const char* path) {
    std::string text = path ? path : "";
    size_t slash = text.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return text.substr(0, slash);
}
