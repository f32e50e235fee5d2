/*
 * Cuts a whole file into segments for a visitor, passing segment-start positions to the engine as
 * progress.
 */
#include "engine/compute/segment_scan.h"

#include "engine/compute/compute_steps.h"
#include "platform/file/file.h"

namespace RorEdar {

// Bytes are added to sum, which is never cleared here.
void ScanSegments(CEngineReporting& engine, CFile* file, int delimiter, DWORD& sum, SegmentVisitor& visitor) {
    ByteSource source(file, false);
    ScanSegmentsOf(source, delimiter, sum, visitor, [&engine](LONG pos) { engine.Advance(pos); });
}

}  // namespace RorEdar
