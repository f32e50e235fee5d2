#pragma once
// Arrays of the computation that are large and read at random (the original
// in memory, the segment index): held in the kernel's large pages where it
// offers them, so that one TLB entry covers 2 MiB instead of 4 KiB. Growing
// by resize leaves the new elements uninitialized, as they are written next,
// often on other threads: a first write there also lets the kernel clear
// the page there. Values given (assign(n, 0)) are written as usual.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "platform/memory/large_pages.h"
#include "platform/memory/pages.h"

template <class T>
class CLargePageAllocator {
public:
    using value_type = T;

    CLargePageAllocator() = default;
    template <class U>
    CLargePageAllocator(const CLargePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargePageSize) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(MapLargePages(bytes));
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargePageSize) ::operator delete(p);
        else UnmapLargePages(p, bytes);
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
    bool operator==(const CLargePageAllocator<U>&) const {
        return true;
    }
};

template <class T>
using LargeArray = std::vector<T, CLargePageAllocator<T>>;
