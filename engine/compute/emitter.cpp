// The operation stream: literal inserts between the matches, copies for them.
#include <algorithm>

#include "engine/calculator.h"
#include "engine/format/byte_order.h"
#include "platform/file/file.h"

using namespace RorEdar;

namespace {
// The chunk of a stretch that one operation carries, and its length form.
LONG TakeChunk(LONG remaining, int& form) {
    if (remaining <= ShortMax) {
        form = FormShort;
        return remaining;
    }
    if (remaining <= MediumMax) {
        form = FormMedium;
        return remaining;
    }
    form = FormLong;
    return std::min(remaining, LongMax);
}

// The operation byte and the extra length bytes of a chunk.
void WriteOperationHead(CFile* patch, int tag, int form, LONG length) {
    BYTE head[3];
    UINT size = 1;
    if (form == FormShort) {
        head[0] = static_cast<BYTE>(((length - ShortBias) << 4) | tag);
    } else if (form == FormMedium) {
        const LONG v = length - MediumBias;
        head[0] = static_cast<BYTE>(((v >> 8) << 4) | tag);
        head[1] = static_cast<BYTE>(v);
        size = 2;
    } else {
        const LONG v = length - LongBias;
        head[0] = static_cast<BYTE>(((v >> 16) << 4) | tag);
        head[1] = static_cast<BYTE>(v >> 8);
        head[2] = static_cast<BYTE>(v);
        size = 3;
    }
    patch->Write(head, size);
}

int OffsetWidth(DWORD offset) { return offset <= Offset2Max ? 2 : offset <= Offset3Max ? 3 : 4; }
}  // namespace

void DADRorEdarCalculator::EmitOperations(MatchNode* list, CFile* newFile, CFile* patch) {
    const LONG total = static_cast<LONG>(newFile->GetLength());
    LONG covered = 0;
    BYTE buffer[CopyBufferSize];
    for (MatchNode* m = list; covered < total;) {
        const LONG next = m ? m->newOffset : total;
        if (next > covered) {
            newFile->Seek(covered, CFile::begin);
            for (LONG gap = next - covered; gap > 0;) {
                int form;
                const LONG chunk = TakeChunk(gap, form);
                WriteOperationHead(patch, TagInsertShort + form, form, chunk);
                // A short read leaves the rest of the buffer as it was: the
                // patch then fails its byte sum instead of losing its framing.
                for (LONG done = 0; done < chunk;) {
                    const UINT part = static_cast<UINT>(std::min<LONG>(chunk - done, CopyBufferSize));
                    newFile->Read(buffer, part);
                    patch->Write(buffer, part);
                    done += static_cast<LONG>(part);
                }
                gap -= chunk;
            }
            covered = next;
        }
        if (!m) continue;
        DWORD o = m->originalOffset;
        for (LONG left = m->length; left > 0;) {
            int form;
            const LONG chunk = TakeChunk(left, form);
            const int width = OffsetWidth(o);
            WriteOperationHead(patch, TagCopy2Short + 3 * (width - 2) + form, form, chunk);
            RorEdar::WriteBigEndian(o, patch, width);
            o += static_cast<DWORD>(chunk);
            covered += chunk;
            left -= chunk;
        }
        m = m->next;
    }
    patch->Write(&EndByte, 1);
}
