#pragma once
// The windows that passes 2 and 3 take one after the other: of the original,
// which is held whole, and of the new file, read into memory of its own and
// grown to hold its last segment.
#include <memory>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/index/repeats.h"
#include "engine/compute/index/segment_index_builder.h"
#include "engine/compute/passes/part_scan.h"
#include "engine/compute/passes/search_ahead.h"
#include "platform/memory/large_array.h"

namespace RorEdar::Passes {

// The entries of the original, runs and whole segments, prepared ahead of their turn.
using Entry = SegmentIndexBuilder::Prepared;

struct OriginalWindow {
    WindowBounds bounds;
    std::vector<PartResult<Entry>> parts;
};

std::unique_ptr<OriginalWindow> OriginalWindowAt(ByteSource& original, LONG first, int delimiter, LONG windowBytes);

// A window of the new file, held in memory while its places are searched and recorded.
struct NewWindow {
    WindowBounds bounds;
    std::unique_ptr<ByteSource> bytes;
    std::unique_ptr<Repeats> repeats;
    std::vector<PartResult<Probe>> parts;
};

// Room for size bytes, those held kept; memory newly taken has room for reserve bytes.
void MakeRoom(LargeArray<BYTE>& bytes, size_t size, size_t reserve);

// The room a window that holds no segment end yet grows to.
LONG GrownWindow(LONG size, LONG rest);

// Reads the window from first on into the pages of spare, a window's that is done with.
std::unique_ptr<NewWindow> ReadWindow(ByteSource& file, LONG first, int delimiter, LONG windowBytes,
                                      LargeArray<BYTE> spare);

}  // namespace RorEdar::Passes
