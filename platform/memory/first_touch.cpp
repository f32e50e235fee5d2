#include "platform/memory/first_touch.h"

#include <cstdint>

namespace RorEdar {
namespace {
constexpr std::size_t Page = 4096;
}  // namespace

void TouchPages(void* data, std::size_t bytes) {
    auto* base = static_cast<volatile unsigned char*>(data);
    ForEachChunkOnThreads(bytes, FirstTouchStretch, WorkersFor(bytes, FirstTouchStretch),
                          [&](std::size_t, std::size_t first, std::size_t last) {
                              for (std::size_t at = first; at < last; at += Page) base[at] = 0;
                          });
}

}  // namespace RorEdar
