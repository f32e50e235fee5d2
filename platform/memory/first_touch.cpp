/*
 * Makes the kernel provide a buffer's pages by writing one byte per small page on several threads.
 */
#include "platform/memory/first_touch.h"

#include "platform/memory/pages.h"

void TouchPages(void* data, std::size_t bytes) {
    auto* base = static_cast<volatile unsigned char*>(data);
    ForEachChunkOnThreads(bytes, FirstTouchStretch, WorkersFor(bytes, FirstTouchStretch),
                          [&](std::size_t, std::size_t first, std::size_t last) {
                              // A full stretch of 4 MiB takes 1024 writes.
                              for (std::size_t at = first; at < last; at += SmallPageSize) base[at] = 0;
                          });
}
