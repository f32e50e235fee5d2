#pragma once
// Fresh pages cost the kernel's clearing where they are first written, and
// on some machines the host's mapping too, at a gigabyte a second or less on
// one thread. Large arrays written in order on one thread, or filled before
// use, therefore have their pages first written on several threads, a
// stretch of pages each.
#include <algorithm>
#include <cstddef>

#include "platform/memory/large_array.h"
#include "platform/threads/parallel_tasks.h"

// What one thread first writes at a time.
inline constexpr std::size_t FirstTouchStretch = std::size_t{4} << 20;

// Writes over the pages of [data, data + bytes) and leaves the bytes unspecified.
void TouchPages(void* data, std::size_t bytes);

// array = count copies of value, written on several threads when large.
template <class T>
void AssignInParallel(LargeArray<T>& array, std::size_t count, const T& value) {
    array.clear();
    array.resize(count);  // leaves the elements to be written
    constexpr std::size_t Stretch = FirstTouchStretch / sizeof(T);
    ForEachChunkOnThreads(count, Stretch, WorkersFor(count, Stretch),
                          [&](std::size_t, std::size_t first, std::size_t last) {
                              std::fill(array.begin() + static_cast<std::ptrdiff_t>(first),
                                        array.begin() + static_cast<std::ptrdiff_t>(last), value);
                          });
}
