// Applying a patch to open streams, step by step.
#include "engine/apply/apply_run.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "engine/apply/compact_reader.h"
#include "engine/apply/digest_thread.h"
#include "engine/apply/operation_batch.h"
#include "engine/apply/seal_check.h"
#include "engine/format/byte_order.h"
#include "engine/format/byte_sum.h"
#include "engine/format/classic_reading.h"
#include "engine/format/format.h"
#include "engine/format/header.h"
#include "engine/format/messages.h"
#include "platform/core/exception.h"
#include "platform/file/file.h"
#include "platform/file/replacement_file.h"

namespace RorEdar {

CApplyRun::CApplyRun(CEngineReporting& engine, bool readsCompact, bool sealRequired)
    : m_engine(engine), m_readsCompact(readsCompact), m_sealRequired(sealRequired) {}

void CApplyRun::Run(CFile* original, CFile* newFile, CFile* diff, DADDiffFileHeader* header) {
    const DWORD patchStart = diff->GetPosition();
    std::unique_ptr<DADDiffFileHeader> ownHeader(LoadDiffHeader(diff, header));
    const DWORD totalsAt = diff->GetPosition();

    ApplyTotals expected;
    const bool totalsComplete = ReadTotals(diff, expected);
    if (RefuseOutOfRange(expected, original, newFile, diff)) return;
    CSealCheck seal(diff, original, patchStart, totalsAt, m_readsCompact);
    if (RefuseSeal(seal)) return;
    seal.StartPatchDigest(diff);
    // The new file's bytes may go where nothing can see them before the
    // original's digest is known: a mismatch then leaves nothing either.
    const bool deferOriginal = seal.IsSealed() && IsUnnamed(newFile);

    // Copies jump all over the original: from a mapping they cost no system
    // call, and a program body's prediction reads it in place while it is checked.
    original->MapForReading();
    std::unique_ptr<CCompactApplication> body;
    if (m_readsCompact && IsCompactBody(diff))
        body = std::make_unique<CCompactApplication>(original, diff, expected.originalLength, expected.newLength);

    ApplyTotals seen;
    SumOriginal(original, seen, seal, deferOriginal);
    if (RefuseBeforeWriting(seal, expected, seen, deferOriginal)) return;
    if (deferOriginal) m_pendingOriginal = &seal;
    // The operation stream, read from right after the totals.
    // Output stops at the declared length: a small patch must not fill the disk.
    DWORD bound = static_cast<DWORD>(std::min<long long>(expected.newLength, MaxFileLength));
    CFile* written = seal.NewFileStream(newFile);
    try {
        if (body) RunCompactBody(*body, written, diff, seen);
        else RunOperations(original, written, diff, bound, seen);
    } catch (CFileException* e) {
        // Writing failed (a full disk): a wrong original is still the answer.
        ExceptionGuard guard(e);
        if (RefusedOriginal()) return;
        throw guard.release();
    }
    ownHeader.reset();
    if (RefusedOriginal() || m_originalRefused) return;

    if (!seal.EndsAtSeal(diff)) {
        m_engine.Report(FailureKind::Damaged, MsgSealMisplaced);
        return;
    }
    // A patch that shows its own damage (totals cut short, operations that
    // do not add up to the new length or reach past the original it names)
    // is the fault whatever the original: a damaged patch wins.
    const bool damaged =
        !totalsComplete || seen.declaredNewLength != expected.newLength || seen.copiesReach > expected.originalLength;
    if (seen.originalLength != expected.originalLength || seen.originalSum != expected.originalSum)
        m_engine.Report(damaged ? FailureKind::Damaged : FailureKind::WrongOriginal, MsgWrongOriginal);
    // The bytes written count as well as the lengths asked for: a patch cut off
    // inside trailing zero bytes must not pass.
    if (!totalsComplete || seen.declaredNewLength != expected.newLength ||
        seen.writtenNewLength != expected.newLength || seen.newSum != expected.newSum || !seal.NewFileMatches())
        m_engine.Report(FailureKind::Damaged, MsgCorrupt);
}

// Verifies the signature; returns the default header when it created one.
DADDiffFileHeader* CApplyRun::LoadDiffHeader(CFile* diff, DADDiffFileHeader* header) {
    std::unique_ptr<DADDiffFileHeader> own;
    try {
        if (!header) {
            own.reset(AfxNew<DADDiffFileHeader>(DefaultSignature));
            header = own.get();
        }
        header->LoadFrom(diff);
    } catch (CException* e) {
        ExceptionGuard guard(e);
        own.reset();
        m_engine.Report(FailureKind::NotAPatch, MsgBadHeader);
        throw guard.release();
    }
    return own.release();
}

// The four totals; false when the patch ends inside them.
bool CApplyRun::ReadTotals(CFile* diff, ApplyTotals& expected) {
    const DWORD totalsAt = diff->GetPosition();
    expected.originalLength = ReadBigEndian(diff, 4);
    expected.originalSum = ReadBigEndian(diff, 4);
    expected.newLength = ReadBigEndian(diff, 4);
    expected.newSum = ReadBigEndian(diff, 4);
    // A patch cut off inside its totals block must not pass where the missing
    // values happen to match (zeros against an empty new file).
    return diff->GetPosition() - totalsAt == static_cast<DWORD>(TotalsBlockLength);
}

// An unsealed patch where a seal is required, and a seal whose magic is
// damaged, are refused before anything is read further.
bool CApplyRun::RefuseSeal(const CSealCheck& seal) {
    if (seal.IsDamaged()) {
        m_engine.Report(FailureKind::Damaged, MsgSealMismatch);
        return true;
    }
    if (!seal.IsSealed() && m_sealRequired) {
        m_engine.Report(FailureKind::Refused, MsgNotSealed);
        return true;
    }
    return false;
}

// A sealed patch names its damage and a wrong original before a byte of the
// new file is written.
bool CApplyRun::RefuseBeforeWriting(CSealCheck& seal, const ApplyTotals& expected, const ApplyTotals& seen,
                                    bool deferOriginal) {
    if (!seal.IsSealed()) return false;
    if (!seal.PatchMatches()) {
        m_engine.Report(FailureKind::Damaged, MsgSealMismatch);
        return true;
    }
    const bool sameSums = seen.originalLength == expected.originalLength && seen.originalSum == expected.originalSum;
    if (!sameSums || (!deferOriginal && !seal.OriginalMatches())) {
        m_engine.Report(FailureKind::WrongOriginal, MsgWrongOriginal);
        return true;
    }
    return false;
}

// With the original's digest still pending, the first report of the run
// waits for it: a wrong original is reported alone, as before anything was
// written. True when it was wrong.
bool CApplyRun::RefusedOriginal() {
    if (!m_pendingOriginal) return false;
    CSealCheck* seal = std::exchange(m_pendingOriginal, nullptr);
    if (seal->OriginalMatches()) return false;
    m_engine.Report(FailureKind::WrongOriginal, MsgWrongOriginal);
    m_originalRefused = true;
    return true;
}

// Whether the new file is a temporary file without a name, which nothing
// sees until it is committed.
bool CApplyRun::IsUnnamed(CFile* newFile) {
    const auto* replacement = dynamic_cast<const CReplacementFile*>(newFile);
    return replacement && replacement->IsOpen() && replacement->GetTempPath().IsEmpty();
}

// Sizes the 32-bit engine cannot hold, and a disk too small for the declared
// new file, are refused before a byte is written.
bool CApplyRun::RefuseOutOfRange(const ApplyTotals& expected, CFile* original, CFile* newFile, CFile* diff) {
    if (expected.originalLength > MaxFileLength || expected.newLength > MaxFileLength) {
        m_engine.Report(FailureKind::Refused, CString(MsgDeclaresTooLarge) + diff->GetFilePath());
        return true;
    }
    if (RefuseTooLarge(m_engine, original)) return true;
    unsigned long long available = newFile->GetFreeSpace();
    if (available < expected.newLength) {
        m_engine.Report(FailureKind::NoRoom, MsgNoFreeSpace + FolderOfPath(newFile->GetFilePath()) + ": " +
                                                 std::to_string(expected.newLength) + " bytes needed, " +
                                                 std::to_string(available) + " available");
        return true;
    }
    return false;
}

// The checking pass: the original's length and byte sum. A sealed patch's
// digest of the original is taken from the same bytes, or by a thread
// reading the file; the patch's digest, and unless deferred the original's,
// are waited for before the phase ends, a stop asked still seen.
void CApplyRun::SumOriginal(CFile* original, ApplyTotals& seen, CSealCheck& seal, bool deferOriginal) {
    CDigestThread* digest = seal.OriginalFeed();
    seen.originalLength = original->GetLength();
    m_engine.BeginPhase(Phase::Checking, 0, static_cast<LONG>(seen.originalLength));
    // A step's bytes at a time, progress at the first of each as before; a
    // sealed patch's digest gets them in place.
    BYTE step[CheckProgressStep];
    long long index = 0;
    DWORD sum = 0;
    for (;;) {
        BYTE* into = digest ? digest->Room(CheckProgressStep) : step;
        const UINT got = original->ReadBytes(into, CheckProgressStep);
        if (got == 0) break;
        m_engine.Advance(static_cast<LONG>(index));
        sum = AddByteValues(sum, into, got);
        if (digest) digest->Filled(got);
        index += got;
    }
    seen.originalSum = sum;
    original->Seek(0, CFile::begin);
    const auto keepWaiting = [this, index] { return m_engine.Advance(static_cast<LONG>(index)); };
    if (seal.IsSealed() && seal.PatchMatches(keepWaiting) && !deferOriginal) seal.OriginalMatches(keepWaiting);
    m_engine.FinishPhase();
}

// The apply pass: executes the operation stream, writing at most bound bytes.
// Past the bound the stream is still read and its lengths counted, but the
// original is left alone and literals are skipped.
void CApplyRun::RunOperations(CFile* original, CFile* newFile, CFile* diff, DWORD bound, ApplyTotals& seen) {
    m_engine.BeginPhase(Phase::Applying, 0, static_cast<LONG>(diff->GetLength()));
    long long lastReported = 0;
    COperationBatch batch(diff, original);
    CGatheredWrites out(newFile, seen.newSum);
    while (!m_originalRefused && batch.Fill()) {
        for (const BatchedOperation& next : batch.Operations()) {
            const DiffOperation& op = next.op;
            if (next.operationByteAt - lastReported >= ApplyProgressStep) {
                m_engine.Advance(static_cast<LONG>(next.operationByteAt));
                lastReported = next.operationByteAt;
            }
            if (op.kind == DiffOperation::End) break;
            if (op.kind == DiffOperation::Reserved) {
                if (RefusedOriginal()) break;
                m_engine.Report(FailureKind::Damaged, MsgUnknownTag);
            }
            if (op.kind != DiffOperation::Insert && op.kind != DiffOperation::Copy) continue;
            const LONG take = static_cast<LONG>(std::min<long long>(op.length, bound - seen.writtenNewLength));
            LONG copied = 0;
            if (op.kind == DiffOperation::Insert && next.literalsHeld >= 0) {
                copied = std::max<LONG>(0, std::min(take, next.literalsHeld));
                out.Put(batch.Literals(next), static_cast<size_t>(copied));
            } else if (op.kind == DiffOperation::Insert) {
                if (take > 0) copied = out.CopyFrom(diff, take);
                if (copied == take && take < op.length) diff->Seek(op.length - take, CFile::current);
            } else {
                seen.copiesReach = std::max(seen.copiesReach, static_cast<unsigned long long>(op.offset) + op.length);
                if (take > 0) {
                    original->Seek(static_cast<LONG>(op.offset), CFile::begin);
                    copied = out.CopyFrom(original, take);
                }
            }
            seen.writtenNewLength += copied;
            seen.declaredNewLength += op.length;
        }
    }
    out.Flush();
    m_engine.FinishPhase();
}

// A compact body instead of the operation stream.
void CApplyRun::RunCompactBody(CCompactApplication& body, CFile* newFile, CFile* diff, ApplyTotals& seen) {
    m_engine.BeginPhase(Phase::Applying, 0, static_cast<LONG>(diff->GetLength()));
    const CompactOutcome outcome = body.Apply(newFile, [this](LONG at) { m_engine.Advance(at); });
    m_engine.FinishPhase();
    if (outcome.failure && !RefusedOriginal()) m_engine.Report(FailureKind::Damaged, outcome.failure);
    seen.newSum = outcome.newSum;
    seen.declaredNewLength = outcome.declaredNewLength;
    seen.writtenNewLength = outcome.writtenNewLength;
}

}  // namespace RorEdar
