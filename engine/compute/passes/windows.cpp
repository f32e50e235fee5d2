#include "engine/compute/passes/windows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/format/format.h"
#include "platform/memory/first_touch.h"

namespace RorEdar::Passes {

std::unique_ptr<OriginalWindow> OriginalWindowAt(ByteSource& original, LONG first, int delimiter, LONG windowBytes) {
    const BYTE* data = original.Data();
    const LONG size = original.Size();
    if (size - first <= windowBytes) return std::make_unique<OriginalWindow>(OriginalWindow{{first, size, true}, {}});
    const void* cut = memrchr(data + first, delimiter, static_cast<size_t>(windowBytes));
    if (!cut) cut = std::memchr(data + first + windowBytes, delimiter, static_cast<size_t>(size - first - windowBytes));
    const LONG end = cut ? static_cast<LONG>(static_cast<const BYTE*>(cut) - data) + 1 : size;
    return std::make_unique<OriginalWindow>(OriginalWindow{{first, end, end == size}, {}});
}

// Fresh pages are first written on several threads: the kernel clears them
// where they are written. Pages of the reserve cost nothing until written,
// so that a window that grows on is not copied again.
void MakeRoom(LargeArray<BYTE>& bytes, size_t size, size_t reserve) {
    const size_t held = bytes.size();
    if (size > bytes.capacity()) {
        LargeArray<BYTE> grown;
        grown.reserve(std::max(size, reserve));
        grown.resize(held);
        TouchPages(grown.data(), held);
        std::copy(bytes.begin(), bytes.end(), grown.begin());
        bytes.swap(grown);
    }
    bytes.resize(size);
    if (size > held) TouchPages(bytes.data() + held, size - held);
}

// Twice its size, or just beyond the rest of the file when that is less, so
// that a file of one long segment is held in no more than its own size.
LONG GrownWindow(LONG size, LONG rest) {
    const LONG doubled = static_cast<LONG>(std::min<long long>(2LL * size, MaxFileLength));
    return rest >= size && rest < doubled ? rest + 1 : doubled;
}

std::unique_ptr<NewWindow> ReadWindow(ByteSource& file, LONG first, int delimiter, LONG windowBytes,
                                      LargeArray<BYTE> spare) {
    LargeArray<BYTE> bytes = std::move(spare);
    bytes.clear();
    LONG got = 0;
    const LONG rest = file.StatedLength() - first;
    // A segment longer than the window makes it grow to hold the segment.
    for (LONG size = windowBytes;; size = GrownWindow(size, rest)) {
        // A window that grows takes room up to a few growths on, but not past the rest of the file.
        const long long room = size == windowBytes ? size : std::max<long long>(size, std::min(rest + 1LL, 8LL * size));
        MakeRoom(bytes, static_cast<size_t>(size), static_cast<size_t>(room));
        got += file.ReadAt(first + got, bytes.data() + got, size - got);
        bool last = got < size;
        LONG keep = got;
        if (!last) {
            if (const void* end = memrchr(bytes.data(), delimiter, static_cast<size_t>(got)))
                keep = static_cast<LONG>(static_cast<const BYTE*>(end) - bytes.data()) + 1;
            else if (size < MaxFileLength) continue;
            else last = true;
        }
        bytes.resize(static_cast<size_t>(keep));
        auto window = std::make_unique<NewWindow>(NewWindow{{first, first + keep, last}, nullptr, nullptr, {}});
        window->bytes = std::make_unique<ByteSource>(first, std::move(bytes));
        window->repeats = std::make_unique<Repeats>(*window->bytes);
        return window;
    }
}

}  // namespace RorEdar::Passes
