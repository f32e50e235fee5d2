/*
 * Moves bytes between callers and a CFile through one buffer. When loading, m_current advances
 * towards m_end and a refill follows once they meet; when storing, m_current counts the bytes not
 * yet written. Close and Abort clear m_file, after which Read and Write throw.
 */
#include "platform/file/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/core/exception.h"
#include "platform/file/file.h"

// The buffer gets at least one byte, because Write would loop forever on an empty one.
CArchive::CArchive(CFile* file, UINT mode, int bufferSize)
    : m_file(file), m_mode(mode), m_buffer(static_cast<size_t>(std::max(bufferSize, 1))) {}

CArchive::~CArchive() {
    if (m_file && !(m_mode & bNoFlushOnDelete)) {
        try {
            // An error is swallowed here, so a caller who must know whether the last bytes were
            // written calls Close before destruction.
            Close();
        } catch (CException* e) {
            e->Delete();
        }
    }
    Abort();
}

UINT CArchive::Read(void* buffer, UINT count) {
    if (!m_file || !IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
    auto* out = static_cast<BYTE*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (m_current == m_end) {
            m_current = 0;
            m_end = m_file->Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
            if (m_end == 0) break;
        }
        size_t take = std::min<size_t>(count - done, m_end - m_current);
        std::memcpy(out + done, m_buffer.data() + m_current, take);
        m_current += take;
        done += take;
    }
    return static_cast<UINT>(done);
}

void CArchive::Write(const void* buffer, UINT count) {
    if (!m_file || IsLoading()) AfxThrowArchiveException(CArchiveException::readOnly);
    const auto* in = static_cast<const BYTE*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (m_current == m_buffer.size()) Flush();
        size_t take = std::min<size_t>(count - done, m_buffer.size() - m_current);
        std::memcpy(m_buffer.data() + m_current, in + done, take);
        m_current += take;
        done += take;
    }
}

void CArchive::Flush() {
    if (!m_file || IsLoading()) return;
    size_t pending = m_current;
    // Emptied before the write: if that throws, a later Close does not write the same bytes again.
    m_current = 0;
    if (pending) m_file->Write(m_buffer.data(), static_cast<UINT>(pending));
}

void CArchive::Close() {
    if (!m_file) return;
    CFile* file = m_file;
    if (IsLoading()) {
        size_t unread = m_end - m_current;
        m_current = m_end = 0;
        m_file = nullptr;
        // With 4096 bytes read ahead and 100 delivered, the file moves back by 3996.
        if (unread) file->Seek(-static_cast<LONG>(unread), CFile::current);
    } else {
        Flush();
        m_file = nullptr;
    }
}

void CArchive::Abort() {
    m_file = nullptr;
    m_current = m_end = 0;
}
