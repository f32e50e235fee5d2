/*
 * Reads a patch from its totals to its seal and gathers what it finds, faults included, in one
 * PatchSurvey. SurveyPatch first looks for the seal, because its place limits how far the
 * operations may reach; then it reads the totals and walks either a compact body or the classic
 * operations. Both walks leave the patch just after the first end byte when they find one, and the
 * check of what precedes the seal counts from that position. Hashing comes last, since it moves
 * the patch back to its start.
 */
#include "engine/apply/patch_survey.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/apply/seal_check.h"
#include "engine/format/byte_order.h"
#include "engine/format/classic_reading.h"
#include "engine/format/format.h"
#include "platform/file/file.h"

namespace RorEdar {
namespace {

constexpr UINT HashReadSize = 256 * 1024;

// The four totals, as many as the patch holds whole.
void ReadTotals(CFile& patch, PatchSurvey& survey) {
    DWORD* totals[] = {&survey.originalLength, &survey.originalSum, &survey.newLength, &survey.newSum};
    for (DWORD* total : totals) {
        BYTE bytes[4];
        // A total cut short ends the reading: it and those after it keep their 0, and totalsRead
        // tells which values were really there.
        if (patch.ReadBytes(bytes, 4) != 4) return;
        *total = LoadBigEndian(bytes, 4);
        ++survey.totalsRead;
    }
}

// Walks the operations up to limit (the seal, or the patch's end), as
// applying reads them; literals are skipped.
void WalkOperations(CFile& patch, unsigned long long limit, PatchSurvey& survey) {
    bool cut = false;
    bool copyPastOriginal = false;
    long long madeLength = 0;
    COperationWalker walker(&patch, limit);
    for (DiffOperation op; walker.Next(op);) {
        if (op.kind == DiffOperation::End) {
            survey.endByte = true;
            break;
        }
        if (op.kind == DiffOperation::Reserved) {
            ++survey.reservedTags;
            continue;
        }
        // Checked before anything is added up, so an operation whose head is cut off counts
        // nowhere.
        if (!walker.HeadWhole(op)) {
            cut = true;
            break;
        }
        // Counted before the literals are checked: an insert cut off in its literals still adds
        // its full declared length to the totals here.
        madeLength += op.length;
        if (op.kind == DiffOperation::Insert) {
            ++survey.inserts;
            survey.literalBytes += op.length;
            if (!walker.LiteralsWhole(op)) {
                cut = true;
                break;
            }
            // The walker reads from the same file position, so the literals must be passed for it
            // to find the next operation.
            patch.Seek(op.length, CFile::current);
        } else {
            ++survey.copies;
            survey.copiedBytes += op.length;
            // Added in 64 bits, as a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10
            // and seem to lie inside the original.
            if (static_cast<unsigned long long>(op.offset) + static_cast<unsigned long long>(op.length) >
                survey.originalLength)
                copyPastOriginal = true;
        }
    }
    if (survey.reservedTags > 0) survey.problems.push_back("operation bytes of a reserved tag (12 to 14)");
    // The classic format lets the operations end with the patch; a seal
    // must follow end bytes.
    if (cut) survey.problems.push_back("the patch ends inside an operation");
    else if (!survey.endByte && survey.sealed) survey.problems.push_back("the seal does not follow the end bytes");
    if (copyPastOriginal) survey.problems.push_back("a copy reaches past the original's length");
    if (madeLength != survey.newLength)
        survey.problems.push_back("the operations make " + std::to_string(madeLength) + " bytes, not the new length " +
                                  std::to_string(survey.newLength));
}

// A compact body, read to its end without the original: its header, its
// operations against the totals; the patch is left after its first end byte.
void WalkCompactBody(CFile& patch, unsigned long long limit, PatchSurvey& survey) {
    // Kept before any of the body is read, since the body's end is counted from here.
    const unsigned long long at = patch.GetPosition();
    survey.compact = true;
    survey.compactFacts = DescribeCompactBody(&patch);
    const CompactBodyFacts& facts = survey.compactFacts;
    // Without a usable header the operations cannot be walked; the counts stay 0 and endByte stays
    // false, which also keeps SurveyPatch from checking the bytes before the seal.
    if (facts.failure) {
        survey.problems.push_back(facts.failure);
        patch.Seek(static_cast<LONG>(limit), CFile::begin);
        return;
    }
    program::ModelTables model;
    if (ReadProgramModel(&patch, facts, survey.newLength, model)) survey.programModel = model;
    const CompactOutcome walk = CheckCompactBody(&patch, survey.originalLength, survey.newLength);
    survey.inserts = walk.operations[KindInsert];
    survey.copies = walk.operations[KindCopy];
    survey.differingCopies = walk.operations[KindCopyDifferences];
    survey.literalBytes = walk.bytes[KindInsert];
    survey.copiedBytes = walk.bytes[KindCopy] + walk.bytes[KindCopyDifferences];
    // The length is compared only after a walk without failure, so one fault is not reported
    // twice.
    if (walk.failure) survey.problems.push_back(walk.failure);
    else if (walk.declaredNewLength != survey.newLength)
        survey.problems.push_back("the operations make " + std::to_string(walk.declaredNewLength) +
                                  " bytes, not the new length " + std::to_string(survey.newLength));
    // bodyLength does not count its own 4 bytes, so they are added beside the marker. An end equal
    // to limit is already too far, as no byte is left for the end byte.
    const unsigned long long end = at + CompactMarkerLength + 4 + facts.bodyLength;
    if (end >= limit) {
        survey.problems.push_back("no end byte");
        patch.Seek(static_cast<LONG>(limit), CFile::begin);
        return;
    }
    // An absolute seek, so the end byte is looked for where the header puts it, wherever the walk
    // above stopped.
    patch.Seek(static_cast<LONG>(end), CFile::begin);
    survey.endByte = patch.ReadByte() == EndByte;
    if (!survey.endByte) survey.problems.push_back("no end byte");
}

Digest DigestOfStart(CFile& patch, unsigned long long count) {
    CSha256 sha;
    std::vector<BYTE> buffer(HashReadSize);
    patch.Seek(0, CFile::begin);
    while (count > 0) {
        const UINT got =
            patch.Read(buffer.data(), static_cast<UINT>(std::min<unsigned long long>(count, HashReadSize)));
        // If the patch runs out before count, the digest is that of the bytes there were.
        if (got == 0) break;
        sha.Add(buffer.data(), got);
        count -= got;
    }
    return sha.Finish();
}
}  // namespace

PatchSurvey SurveyPatch(CFile& patch) {
    PatchSurvey survey;
    // Found as applying finds it: from where the operations end.
    const SealSite site = LocateSeal(&patch, patch.GetPosition(), true);
    // A seal with damaged magic counts as sealed too, so the operations are still stopped where it
    // begins.
    survey.sealed = site.state != SealSite::Unsealed;
    survey.seal = site.seal;
    survey.sealIntact = site.state == SealSite::Sealed;
    const unsigned long long sealAt = site.sealAt;
    const unsigned long long limit = survey.sealed ? sealAt : StreamLength(&patch);
    ReadTotals(patch, survey);
    if (survey.totalsRead < 4) {
        survey.problems.push_back("the patch ends inside its totals block");
    } else if (patch.GetPosition() + 2 > limit && survey.sealed) {
        survey.problems.push_back("the seal does not follow the end bytes");
    } else {
        if (DescribeCompactBody(&patch).marked) WalkCompactBody(patch, limit, survey);
        else WalkOperations(patch, limit, survey);
        // After the first end byte: exactly one more 0F, then the seal.
        if (survey.sealed && survey.endByte && (patch.GetPosition() + 1 != sealAt || patch.ReadByte() != EndByte))
            survey.problems.push_back("the seal does not follow the end bytes");
    }
    if (site.state == SealSite::Damaged) {
        survey.problems.push_back("the seal's magic is damaged");
    } else if (survey.sealed) {
        // The digest covers all that comes before the seal, from the signature to the second end
        // byte.
        survey.sealMatches = DigestOfStart(patch, sealAt) == survey.seal.patch;
        if (!survey.sealMatches) survey.problems.push_back("the seal does not match the patch");
    }
    return survey;
}

const char* CarriedSignature(CFile& patch, const std::string& given) {
    const DWORD back = patch.GetPosition();
    patch.Seek(0, CFile::begin);
    BYTE start[MaxSignatureLength];
    const UINT got = patch.ReadBytes(start, sizeof start);
    patch.Seek(static_cast<LONG>(back), CFile::begin);
    for (const char* known : KnownSignatures) {
        const size_t length = std::strlen(known);
        // A patch shorter than a known signature cannot match it; without the test on got, bytes
        // that were never read would be compared. The result points into KnownSignatures, so the
        // caller has nothing to free.
        if (given != known && got >= length && std::memcmp(start, known, length) == 0) return known;
    }
    return nullptr;
}

}  // namespace RorEdar
