#pragma once
// Arrays of the computation that are large and read at random (the original
// in memory, the segment index): held in the kernel's large pages where it
// offers them, so that one TLB entry covers 2 MiB instead of 4 KiB. Growing
// by resize leaves the new elements uninitialized, as they are written next,
// often on other threads: a first write there also lets the kernel clear
// the page there. Values given (assign(n, 0)) are written as usual.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

template <class T>
class CLargePageAllocator {
public:
    using value_type = T;

    CLargePageAllocator() = default;
    template <class U>
    CLargePageAllocator(const CLargePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargePage) return static_cast<T*>(::operator new(bytes));
        // Mapped with a large page's room to spare, then trimmed so that it
        // starts on one; the tail that fills no large page takes small ones.
        const std::size_t length = Rounded(bytes);
        void* p = mmap(nullptr, length + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t aligned = (start + LargePage - 1) & ~(std::uintptr_t{LargePage} - 1);
        if (aligned > start) munmap(p, aligned - start);
        if (const std::size_t tail = start + length + LargePage - (aligned + length); tail > 0)
            munmap(reinterpret_cast<void*>(aligned + length), tail);
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargePage) ::operator delete(p);
        else munmap(p, Rounded(bytes));
    }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const CLargePageAllocator<U>&) const { return true; }

private:
    static constexpr std::size_t LargePage = std::size_t{2} << 20;
    static constexpr std::size_t SmallPage = 4096;
    static std::size_t Rounded(std::size_t bytes) { return (bytes + SmallPage - 1) & ~(SmallPage - 1); }
};

template <class T>
using LargeArray = std::vector<T, CLargePageAllocator<T>>;
