// Reading a file through a mapping of it: CFile's reads where the mapping
// holds the position.
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/file/file.h"
#include "platform/file/syscalls.h"
#include "platform/memory/pages.h"
#include "platform/memory/syscalls.h"

bool CFile::MapForReading() {
    if (m_fd == hFileNull) return false;
    if (m_mapped) return true;
    FlushBuffer();
    struct stat st;
    if (ActiveFileSysCalls().fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > SIZE_MAX)
        return false;
    const auto length = static_cast<size_t>(st.st_size);
    // Placed on a large page's boundary, so that the system may map the
    // file's large pages whole: fewer misses of the address translation cache.
    const MemorySysCalls& calls = ActiveMemorySysCalls();
    const size_t span = (length + SmallPageSize - 1) & ~(SmallPageSize - 1);
    void* room = calls.mmap(nullptr, span + LargePageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t aligned = (start + LargePageSize - 1) & ~(std::uintptr_t{LargePageSize} - 1);
    void* data = calls.mmap(reinterpret_cast<void*>(aligned), length, PROT_READ, MAP_SHARED | MAP_FIXED, m_fd, 0);
    if (data == MAP_FAILED) {
        calls.munmap(room, span + LargePageSize);
        return false;
    }
    if (aligned > start) calls.munmap(room, aligned - start);
    if (const std::uintptr_t tail = start + span + LargePageSize - (aligned + span); tail > 0)
        calls.munmap(reinterpret_cast<void*>(aligned + span), tail);
#ifdef MADV_HUGEPAGE
    calls.madvise(data, length, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
    KeepNoBlocks();
    m_mapped = static_cast<const BYTE*>(data);
    m_mappedLength = length;
    m_bufferLength = 0;  // the next read starts from the mapping
    m_inlineLength = 0;
    return true;
}

void CFile::Unmap() {
    if (m_mapped) ActiveMemorySysCalls().munmap(const_cast<BYTE*>(m_mapped), static_cast<size_t>(m_mappedLength));
    m_mapped = nullptr;
    m_mappedLength = 0;
}
