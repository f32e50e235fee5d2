#pragma once
// Passes 2 and 3 over an index of the original's segments instead of the
// tree, for computing whole patches: the same matches, in near-linear time.
#include <functional>
#include <memory>
#include <vector>

#include "engine/compute/byte_source.h"
#include "engine/compute/index/match_recorder.h"
#include "engine/compute/index/segment_index.h"
#include "engine/compute/index/segment_index_builder.h"

namespace RorEdar {

using ProgressReport = std::function<void(LONG position)>;

// Pass 1 as ChooseDelimiter makes it, for an original held whole:
// occurrences receives how often the chosen byte occurs (or byte 0, where
// none is chosen); progress gets ChooseDelimiter's marks.
int ChooseDelimiterIn(ByteSource& original, size_t& occurrences, const ProgressReport& progress);

// How passes 2 and 3 cut a file: windows taken one after the other (each
// grows to hold its last segment), the parts of a window read on several
// threads, and the runs of places that pass 3 searches on them. What the
// passes find does not depend on it.
struct ScanSplit {
    LONG windowBytes = 2 << 20;               // a few of them are held at once
    LONG partBytes = 64 << 10;                // at least; parts keep whole segments
    size_t placesPerRun = 1024;               // at least, of pass 3's places searched together
    SegmentIndexBuilder::TaskSizes indexing;  // of the index, entering and finishing
    LONG workerBytes = 128 << 10;             // of a window for each thread, up to one per processor
};

// The split for an original of very short segments: the lists of a window
// take 20 to 30 bytes for each segment, so windows of about 2^19 segments
// keep them to 10 to 15 MiB; parts and the share of each thread shrink
// alike, as each byte is more work. Segments of 4 bytes or more leave the
// split as it is, and so does every delimiter chosen (20 bytes or more).
ScanSplit SplitFor(LONG originalSize, size_t delimiters);

// Enters the original's segments and runs into index, adding its bytes to
// sum, and finishes it. The original is held whole.
std::unique_ptr<SegmentIndex> IndexSegments(ByteSource& original, int delimiter, DWORD& sum, SegmentIndexBuilder& index,
                                            const ProgressReport& progress, const ScanSplit& split = {});

// The trimmed matches of the new file against the index.
std::vector<MatchRecorder::Match> MatchSegments(const SegmentIndex& index, ByteSource& original, ByteSource& newFile,
                                                int delimiter, DWORD& sum, const ProgressReport& progress,
                                                const ScanSplit& split = {});

}  // namespace RorEdar
