/*
 * Writes one zero byte in every 4096 of a block, on several threads; the bytes hit lose their
 * contents, so call it before filling the block.
 */
#include "engine/first_touch.h"

#include <cstdint>

namespace RorEdar {
namespace {
constexpr std::size_t Page = 4096;
constexpr std::size_t Stretch = std::size_t{4} << 20;
}  // namespace

void TouchPages(void* data, std::size_t bytes) {
    auto* base = static_cast<volatile unsigned char*>(data);
    // Rounded up: 5 MiB makes two stretches, the second ending at bytes.
    ForEachOnThreads((bytes + Stretch - 1) / Stretch, WorkersFor(bytes, Stretch), [&](std::size_t k) {
        for (std::size_t at = k * Stretch; at < std::min(bytes, (k + 1) * Stretch); at += Page) base[at] = 0;
    });
}

}  // namespace RorEdar
