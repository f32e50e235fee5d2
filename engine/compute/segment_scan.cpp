#include "engine/compute/segment_scan.h"

#include "engine/calculator.h"
#include "platform/file/file.h"

using namespace RorEdar;

void DADRorEdarCalculator::ScanSegments(CFile* file, int delimiter, DWORD& sum, SegmentVisitor& visitor) {
    ByteSource source(file, false);
    ScanSegmentsOf(source, delimiter, sum, visitor, [this](LONG pos) {
        if (!Progress(pos)) Report(FailureKind::Cancelled, MsgAborting);
    });
}
