#include "platform/memory/large_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/memory/pages.h"
#include "platform/memory/syscalls.h"

namespace {
std::size_t Rounded(std::size_t bytes) { return (bytes + SmallPageSize - 1) & ~(SmallPageSize - 1); }
}  // namespace

void* MapLargePages(std::size_t bytes) {
    // Mapped with a large page's room to spare, then trimmed so that it
    // starts on one; the tail that fills no large page takes small ones.
    const MemorySysCalls& calls = ActiveMemorySysCalls();
    const std::size_t length = Rounded(bytes);
    void* p = calls.mmap(nullptr, length + LargePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + LargePageSize - 1) & ~(std::uintptr_t{LargePageSize} - 1);
    if (aligned > start) calls.munmap(p, aligned - start);
    if (const std::size_t tail = start + length + LargePageSize - (aligned + length); tail > 0)
        calls.munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    calls.madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // without it: small pages
#endif
    return reinterpret_cast<void*>(aligned);
}

void UnmapLargePages(void* data, std::size_t bytes) noexcept { ActiveMemorySysCalls().munmap(data, Rounded(bytes)); }
