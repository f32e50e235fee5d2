#include "engine/apply/seal_check.h"

#include <algorithm>
#include <vector>

#include "engine/format/format.h"

using namespace RorEdar;

namespace {
constexpr UINT PatchReadSize = 64 * 1024;
// Relative seeks keep 64-bit positions; each moves at most this far.
constexpr unsigned long long SeekStep = 1ull << 30;

void MoveTo(CFile* patch, unsigned long long to) {
    unsigned long long at = patch->GetPosition();
    for (; at < to; at += std::min(SeekStep, to - at))
        patch->Seek(static_cast<LONG>(std::min(SeekStep, to - at)), CFile::current);
    for (; at > to; at -= std::min(SeekStep, at - to))
        patch->Seek(-static_cast<LONG>(std::min(SeekStep, at - to)), CFile::current);
}

// Feeds the patch from position from to scanner until the operations end or
// the patch does; the runs the scanner need not see are sought past.
void ScanOperations(CFile* patch, unsigned long long from, unsigned long long length, CPatchScanner& scanner) {
    std::vector<BYTE> buffer(PatchReadSize);
    unsigned long long at = from;
    MoveTo(patch, at);
    while (at < length && !scanner.Ended() && !scanner.Complete()) {
        if (const unsigned long long skip = std::min(scanner.Skippable(), length - at); skip > 0) {
            scanner.Skip(skip);
            at += skip;
            MoveTo(patch, at);
            continue;
        }
        const UINT got =
            patch->Read(buffer.data(), static_cast<UINT>(std::min<unsigned long long>(PatchReadSize, length - at)));
        if (got == 0) break;
        size_t used = 0;
        while (used < got && !scanner.Ended() && !scanner.Complete() && scanner.Skippable() <= got - used)
            used += scanner.Take(buffer.data() + used, got - used);
        at += used;
        if (used < got) MoveTo(patch, at);
    }
}
}  // namespace

namespace RorEdar {

SealSite LocateSeal(CFile* patch, unsigned long long totalsAt, bool readsCompact,
                    const std::function<void(unsigned long long)>& wellFormedTail) {
    SealSite site;
    const unsigned long long length = StreamLength(patch);
    // The end byte, the second end byte and the seal: a patch whose last
    // bytes cannot be these is unsealed without a walk through its operations.
    constexpr int TailLength = 1 + SealRegionLength;
    if (length < totalsAt + TotalsBlockLength + TailLength) return site;
    const unsigned long long back = patch->GetPosition();
    BYTE tail[TailLength];
    MoveTo(patch, length - TailLength);
    const bool mayBeSealed =
        patch->ReadBytes(tail, TailLength) == TailLength && (tail[0] & 0x0F) == TagEnd && tail[1] == EndByte;
    if (mayBeSealed) {
        if (Seal seal; wellFormedTail && DecodeSeal(tail + 2, seal)) wellFormedTail(length - SealLength);
        CPatchScanner scanner("", readsCompact);
        ScanOperations(patch, totalsAt, length, scanner);
        if (scanner.Ended() && totalsAt + scanner.EndAt() + TailLength == length) {
            site.sealAt = length - SealLength;
            site.state = DecodeSeal(tail + 2, site.seal) ? SealSite::Sealed : SealSite::Damaged;
        }
    }
    MoveTo(patch, back);
    return site;
}

// Passes writes on to the new file and hands the same bytes to a digest.
class CSealCheck::CHashingStream : public CFile {
public:
    CHashingStream(CFile* target, CDigestThread* digest) : CFile(0), m_target(target), m_digest(digest) {}
    void Write(const void* buffer, UINT count) override {
        m_target->Write(buffer, count);
        m_digest->Add(buffer, count);
    }
    DWORD GetPosition() const override { return m_target->GetPosition(); }
    DWORD GetLength() const override { return m_target->GetLength(); }

private:
    CFile* m_target;
    CDigestThread* m_digest;
};

CSealCheck::CSealCheck(CFile* diff, CFile* original, DWORD patchStart, DWORD totalsAt, bool readsCompact)
    : m_patchStart(patchStart) {
    // Where the seal would be is known from the tail alone: the digests start
    // on their threads while the operations are walked to tell.
    m_site = LocateSeal(diff, totalsAt, readsCompact,
                        [&](unsigned long long sealAt) { StartDigests(diff, original, sealAt); });
    if (m_site.state == SealSite::Sealed) return;
    m_patchDigest.reset();
    m_originalDigest.reset();
}

void CSealCheck::StartDigests(CFile* diff, CFile* original, unsigned long long sealAt) {
    m_patchDigest = std::make_unique<CDigestThread>();
    m_originalDigest = std::make_unique<CDigestThread>();
    if (diff->IsOpen()) {
        // A file of the file layer is read by the thread, alongside the
        // checking pass; what the stream holds unwritten goes to the file first.
        diff->Flush();
        m_patchDigest->AddFilePart(diff->GetHandle(), m_patchStart, sealAt - m_patchStart, diff->GetFilePath());
        m_patchStarted = true;
    }
    if (original->IsOpen()) {
        m_originalFed = false;
        original->Flush();
        m_originalDigest->AddFilePart(original->GetHandle(), 0, original->GetLength64(), original->GetFilePath());
    }
}

CSealCheck::~CSealCheck() = default;

void CSealCheck::StartPatchDigest(CFile* diff) {
    if (!m_patchDigest || m_patchStarted) return;
    const DWORD back = diff->GetPosition();
    diff->Seek(static_cast<LONG>(m_patchStart), CFile::begin);
    std::vector<BYTE> buffer(PatchReadSize);
    for (unsigned long long left = m_site.sealAt - m_patchStart; left > 0;) {
        const UINT want = static_cast<UINT>(std::min<unsigned long long>(left, PatchReadSize));
        const UINT got = diff->Read(buffer.data(), want);
        if (got == 0) break;
        m_patchDigest->Add(buffer.data(), got);
        left -= got;
    }
    diff->Seek(static_cast<LONG>(back), CFile::begin);
}

bool CSealCheck::PatchMatches(const std::function<bool()>& keepWaiting) {
    if (!m_patchMatches) m_patchMatches = !m_patchDigest || m_patchDigest->Finish(keepWaiting) == m_site.seal.patch;
    return *m_patchMatches;
}

bool CSealCheck::OriginalMatches(const std::function<bool()>& keepWaiting) {
    if (!m_originalMatches)
        m_originalMatches = !m_originalDigest || m_originalDigest->Finish(keepWaiting) == m_site.seal.original;
    return *m_originalMatches;
}

CFile* CSealCheck::NewFileStream(CFile* newFile) {
    if (!m_patchDigest) return newFile;
    m_newFile = std::make_unique<CHashingStream>(newFile, m_patchDigest.get());
    return m_newFile.get();
}

bool CSealCheck::NewFileMatches() { return !m_patchDigest || m_patchDigest->Finish() == m_site.seal.newFile; }

bool CSealCheck::EndsAtSeal(CFile* diff) {
    if (!m_patchDigest) return true;
    if (static_cast<unsigned long long>(diff->GetPosition()) + 1 != m_site.sealAt) return false;
    return diff->ReadByte() == EndByte;
}

}  // namespace RorEdar
