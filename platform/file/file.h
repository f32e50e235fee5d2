#pragma once
// Seekable file streams. CFile keeps a buffered window over the file so that
// one-byte reads and writes cost no system call, while positions stay exact:
// a seek inside the window keeps the buffer. Every failure is thrown as a
// CFileException pointer.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/cobject.h"
#include "platform/core/cstring.h"
#include "platform/core/exception.h"
#include "platform/file/block_cache.h"

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;
    static constexpr size_t kDefaultBufferSize = 64 * 1024;

    CFile();
    CFile(const char* path, UINT openFlags);  // throws CFileException* on failure
    ~CFile() override;                        // closes without throwing; unflushed data is lost
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens path; on failure returns FALSE and fills error (cause, errno, path) when given.
    virtual BOOL Open(const char* path, UINT openFlags, CFileException* error = nullptr);
    // Takes over an already open descriptor (for files created exclusively elsewhere).
    void Attach(int fd, const char* path, UINT openFlags);

    virtual DWORD GetPosition() const;
    virtual LONG Seek(LONG offset, UINT from);
    virtual DWORD GetLength() const;
    virtual UINT Read(void* buffer, UINT count);
    // One byte, exactly as Read(&byte, 1) delivers it: its value, or -1 at
    // the end of the data. Inline from the buffered window for this layer's
    // own file classes; a derived class's Read is always the one called.
    int ReadByte() {
        const std::uint64_t inWindow = m_position - m_bufferStart;
        if (inWindow < m_inlineLength) {
            ++m_position;
            return m_window[inWindow];
        }
        return ReadByteOutsideWindow();
    }
    // Up to count bytes, exactly as that many ReadByte calls deliver them:
    // fewer only at the end of the data. One Read for this layer's own file
    // classes, one Read per byte for a derived class, as ReadByte does.
    UINT ReadBytes(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual void Flush();  // hands buffered data to the system
    virtual void Close();  // flushes and closes; throws on a failed flush, but the file is closed
    virtual void Abort();  // closes, dropping buffered data, never throws

    // Extensions of this layer.
    std::uint64_t GetLength64() const;
    void Sync();  // Flush, then make the data durable (fsync)
    // For a file read in order, or whose reader keeps what it needs itself:
    // the blocks kept for reads after jumps are let go, and no more are kept.
    void KeepNoBlocks();
    // For a regular file that is only read, at places all over it (an
    // original while a patch is applied): reads of the bytes it had then
    // are served from a read-only mapping of it, with no system call and
    // the whole file as the window. False, and reads as before, when it
    // cannot be mapped.
    bool MapForReading();
    // The bytes of MapForReading's mapping (null without one), for readers
    // that take them in place from any thread; MappedLength of them.
    const BYTE* MappedBytes() const { return m_mapped; }
    std::uint64_t MappedLength() const { return m_mappedLength; }
    // A hint that a read at offset comes soon: from the mapping, its bytes
    // are brought into the processor's cache meanwhile.
    void PrefetchAt(std::uint64_t offset) const {
        if (offset < m_mappedLength) __builtin_prefetch(m_mapped + offset);
    }
    // Bytes that unprivileged writers may still add to this regular file's
    // filesystem; the largest value when that cannot be told.
    std::uint64_t GetFreeSpace() const;
    // Permission bits of the open file (mode & 0777): never set-user-ID.
    UINT GetPermissionBits() const;
    bool IsOpen() const { return m_fd != hFileNull; }
    int GetHandle() const { return m_fd; }
    const CString& GetFilePath() const { return m_strFileName; }

protected:
    explicit CFile(size_t bufferSize);
    // For files that will be synced: start writing data back to the disk as
    // it comes, so that the final sync has little left to wait for.
    void StartWritebackEarly() { m_earlyWriteback = true; }

private:
    [[noreturn]] void ThrowOsError(int osError) const;
    // Kept out of line so that Read's fast path stays small.
    [[gnu::noinline]] UINT ReadOutsideWindow(void* buffer, UINT count);
    [[gnu::noinline]] int ReadByteOutsideWindow();
    bool OwnReads();  // whether Read is this layer's own
    void FlushBuffer();
    size_t FillBuffer(std::uint64_t at);  // the bytes it holds from at on
    void Unmap();
    size_t ReadDirect(void* buffer, size_t count, std::uint64_t at);
    void WriteDirect(const void* buffer, size_t count, std::uint64_t at);
    void ResetState();

    int m_fd = hFileNull;
    CString m_strFileName;
    std::uint64_t m_position = 0;

    // Buffered window: bytes [m_bufferStart, m_bufferStart + m_bufferLength).
    // When m_dirty they are written data not yet handed to the system.
    std::vector<BYTE> m_buffer;
    // Where the window's bytes are: m_buffer, or a clean block kept in the
    // jump cache (never written through).
    const BYTE* m_window = nullptr;
    std::uint64_t m_bufferStart = 0;
    size_t m_bufferLength = 0;
    bool m_dirty = false;
    bool m_keepsBlocks = false;                // opened only to read, and not told otherwise: jumps may use the cache
    std::unique_ptr<CBlockCache> m_jumpCache;  // made at the first jump
    const BYTE* m_mapped = nullptr;            // MapForReading's mapping: reads of what it holds go there
    std::uint64_t m_mappedLength = 0;
    signed char m_ownReads = -1;  // whether Read is this layer's own; -1: not yet known
    // The window's length for ReadByte: 0 unless Read is this layer's own and
    // the window holds data read from the file.
    std::uint64_t m_inlineLength = 0;

    bool m_earlyWriteback = false;
    std::uint64_t m_writtenSinceWriteback = 0;
};

// The folder part of a path: "." when it has none.
CString FolderOfPath(const char* path);

// How the engine and the tools open a file they only read: writers are kept out.
inline constexpr UINT ReadOnlySharedFlags = CFile::typeBinary | CFile::shareDenyWrite | CFile::modeRead;

// The buffered stream class. On POSIX it differs from CFile only in name:
// there is no text mode, and CFile itself already buffers.
class CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile() = default;
    CStdioFile(const char* path, UINT openFlags) : CFile(path, openFlags) {}
};
