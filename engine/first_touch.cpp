#include "engine/first_touch.h"

#include <cstdint>

namespace RorEdar {
namespace {
constexpr std::size_t Page = 4096;
constexpr std::size_t Stretch = std::size_t{4} << 20;
}  // namespace

void TouchPages(void* data, std::size_t bytes) {
    auto* base = static_cast<volatile unsigned char*>(data);
    CTaskQueue touches;
    for (std::size_t first = 0; first < bytes; first += Stretch) {
        touches.Add([base, first, last = std::min(bytes, first + Stretch)](CTaskQueue&) {
            for (std::size_t at = first; at < last; at += Page) base[at] = 0;
        });
    }
    touches.Run(WorkersFor(bytes, Stretch));
}

}  // namespace RorEdar
