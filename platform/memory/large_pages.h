#pragma once
// Memory mapped for large arrays: starting on a large page and advised to be
// held in large pages, its pages cleared by the kernel where first written.
#include <cstddef>

// At least bytes of fresh memory, starting on a large page; std::bad_alloc
// when the system maps none.
void* MapLargePages(std::size_t bytes);
// Gives back what MapLargePages(bytes) returned.
void UnmapLargePages(void* data, std::size_t bytes) noexcept;
