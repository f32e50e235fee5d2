// Computing a patch: signature, totals, and the operation stream of the three passes.
#include <memory>
#include <new>

#include "engine/calculator.h"
#include "engine/compute_internal.h"
#include "engine/header.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"

using namespace RorEdar;

namespace {
// A DWORD cannot hold a length of 4 GiB or more, so an open file is asked for its 64-bit length.
unsigned long long StreamLength(const CFile* stream) {
    return stream->IsOpen() ? stream->GetLength64() : stream->GetLength();
}
}  // namespace

// Writes the patch front to back with room left for the totals, then seeks back to fill them in,
// so patch must be seekable. A refusal is reported and returns normally: callers learn of it from
// the failure count.
void DADRorEdarCalculator::ComputeDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header) {
    OperationScope scope(*this);
    // The engine's positions are 32-bit: such inputs are refused before a byte is written.
    for (CFile* input : {original, newFile}) {
        if (StreamLength(input) > static_cast<unsigned long long>(MaxFileLength)) {
            Report(CString(MsgInputTooLarge) + input->GetFilePath());
            return;
        }
    }
    std::unique_ptr<DADDiffFileHeader> own;
    if (!header) {
        try {
            own.reset(new DADDiffFileHeader(DefaultSignature));
        } catch (const std::bad_alloc&) {
            // Turned into the framework's exception, so that callers meet a lack of memory as a
            // CException.
            AfxThrowMemoryException();
        }
        header = own.get();
    }
    header->SaveTo(patch);
    const DWORD after = patch->GetPosition();
    const DWORD originalLength = original->GetLength();
    const DWORD newLength = newFile->GetLength();
    // Sixteen zero bytes hold the place of the totals, as the sums are known only after both
    // inputs are read. If the header ends at 11, the operations begin at 27.
    for (int i = 0; i < 4; ++i) WriteBigEndian(0, patch, 4);
    DWORD originalSum = 0;
    DWORD newSum = 0;
    if (newLength == 0) {
        // The first of the two end bytes; the write after the branches adds the second. The
        // original is still read, from where its stream stands, because its sum belongs to the
        // totals.
        patch->Write(&EndByte, 1);
        BYTE buffer[CopyBufferSize];
        while (const UINT got = original->Read(buffer, sizeof buffer))
            for (UINT i = 0; i < got; ++i) originalSum += buffer[i];
    } else {
        ComputeOperations(original, newFile, patch, originalSum, newSum);
    }
    patch->Write(&EndByte, 1);
    // This leaves the stream just behind the totals, not at the patch's end.
    patch->Seek(static_cast<LONG>(after), CFile::begin);
    for (DWORD total : {originalLength, originalSum, newLength, newSum}) WriteBigEndian(total, patch, 4);
}

// The three passes and the emitter; the tree and the list are released on every path.
void DADRorEdarCalculator::ComputeOperations(CFile* original, CFile* newFile, CFile* patch, DWORD& originalSum,
                                             DWORD& newSum) {
    int delimiter = ChooseDelimiter(original, DelimiterLowerBound, DelimiterUpperBound);
    if (delimiter == -1) delimiter = FallbackDelimiter;
    SegmentNode* root = BuildSegmentTree(original, delimiter, originalSum);
    MatchNode* list = nullptr;
    try {
        // If matching throws, list is still null and the handler has just the tree to free.
        list = MatchNewFile(root, original, newFile, delimiter, newSum);
        EmitOperations(list, newFile, patch);
    } catch (CException*) {
        // The nodes are deleted, not put back into the pools. The bare throw passes on the same
        // exception object, which therefore must not be deleted here.
        FreeMatchList(list);
        if (root) FreeSegmentTree(root);
        throw;
    }
    FreeMatchList(list);
    if (root) FreeSegmentTree(root);
}
