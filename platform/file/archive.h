#pragma once
// A buffered reader or writer over a file. A loading archive reads ahead into
// its buffer; closing it hands the unread rest back by seeking the file back,
// so the file then stands right after the last byte delivered.
#include <cstddef>
#include <vector>

#include "platform/core/types.h"

class CFile;

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096);
    ~CArchive();  // closes unless bNoFlushOnDelete; never throws
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_mode & load) != 0; }
    BOOL IsStoring() const { return (m_mode & load) == 0; }
    CFile* GetFile() const { return m_file; }

    UINT Read(void* buffer, UINT count);  // fewer than count only at the end of the data
    void Write(const void* buffer, UINT count);
    void Flush();
    void Close();  // store: flush; load: seek the file back over the unread rest
    void Abort();  // detaches from the file without touching it

private:
    CFile* m_file;
    UINT m_mode;
    std::vector<BYTE> m_buffer;
    std::size_t m_current = 0;  // next byte to deliver (load) or free slot (store)
    std::size_t m_end = 0;      // end of the valid bytes (load)
};
