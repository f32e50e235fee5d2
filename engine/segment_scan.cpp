// The reading that passes 2 and 3 share: a file cut into segments that end
// with the delimiter, with runs of equal bytes found on the way.
#include "engine/calculator.h"
#include "engine/compute_internal.h"
#include "platform/file/file.h"

using namespace RorEdar;

void DADRorEdarCalculator::ScanSegments(CFile* file, int delimiter, DWORD& sum, SegmentVisitor& visitor) {
    LONG pos = 0;
    LONG lastReported = 0;
    for (;;) {
        if (pos - lastReported > SegmentProgressStep) {
            if (!Progress(pos)) Report(MsgAborting);
            lastReported = pos;
        }
        file->Seek(pos, CFile::begin);
        SegmentNode* node = visitor.BeginSegment(pos);
        node->offset = pos;
        LONG i = 0;
        LONG run = 0;
        int c = NoByte;
        // Key bytes; where the data ends the key holds the delimiter.
        do {
            const int prev = c;
            BYTE b;
            if (file->Read(&b, 1) == 1) {
                run = b == prev ? run + 1 : 1;
                sum += b;
                node->key[i] = b;
                c = b;
            } else {
                node->key[i] = static_cast<BYTE>(delimiter);
                c = EndOfData;
            }
            ++i;
        } while (i < SegmentKeyLength && c != delimiter && c != EndOfData);
        // The rest of the segment; a run is closed by the first different byte.
        while (c != delimiter && c != EndOfData) {
            const int prev = c;
            BYTE b;
            if (file->Read(&b, 1) != 1) {
                c = EndOfData;
            } else if (b == prev) {
                ++run;
                sum += b;
            } else {
                if (run >= MinRunLength) {
                    visitor.CloseRun(pos + i - run, static_cast<BYTE>(prev));
                    file->Seek(pos + i + 1, CFile::begin);  // the visitor may have moved the stream
                }
                run = 1;
                sum += b;
                c = b;
            }
            ++i;
        }
        visitor.EndSegment(node, i);
        pos += i;
        if (c == EndOfData) break;
    }
}
