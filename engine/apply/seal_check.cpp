/*
 * Checks the three digests of a sealed patch: the bytes before the seal, the original and the new
 * file, each hashed on a digest thread and compared with the seal. The constructor looks for the
 * seal; without one no digest exists, the checks answer true and the new file is written directly.
 * One digest serves the patch and then the new file, so PatchMatches has to end the first message
 * before the stream from NewFileStream receives a byte.
 */
#include "engine/apply/seal_check.h"

#include <algorithm>
#include <vector>

#include "engine/format/format.h"

using namespace RorEdar;

namespace {
constexpr UINT PatchReadSize = 64 * 1024;
constexpr DWORD EndBytesLength = 2;
}  // namespace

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

CSealCheck::CSealCheck(CFile* diff, DWORD patchStart) : m_patchStart(patchStart) {
    m_sealed = FindSeal(diff, m_seal, m_sealAt);
    if (!m_sealed) return;
    m_patchDigest = std::make_unique<CDigestThread>();
    m_originalDigest = std::make_unique<CDigestThread>();
}

CSealCheck::~CSealCheck() = default;

bool CSealCheck::StandsAfter(DWORD position) const {
    // With position 100 the seal may begin at 102 at the earliest. The sum is made in 64 bits, so
    // a position near the top of DWORD does not wrap to a small one.
    return !m_sealed || m_sealAt >= static_cast<unsigned long long>(position) + EndBytesLength;
}

void CSealCheck::StartPatchDigest(CFile* diff) {
    if (!m_sealed) return;
    const unsigned long long count = m_sealAt - m_patchStart;
    if (diff->IsOpen()) {
        // A file of the file layer is read by the thread, alongside the
        // checking pass; what the stream holds unwritten goes to the file first.
        diff->Flush();
        // pread takes its own offset, so the stream's position needs no restoring on this path.
        // The file has to stay open until PatchMatches, where a failed read surfaces.
        m_patchDigest->AddFilePart(diff->GetHandle(), m_patchStart, count, diff->GetFilePath());
        return;
    }
    const DWORD back = diff->GetPosition();
    diff->Seek(static_cast<LONG>(m_patchStart), CFile::begin);
    std::vector<BYTE> buffer(PatchReadSize);
    for (unsigned long long left = count; left > 0;) {
        const UINT want = static_cast<UINT>(std::min<unsigned long long>(left, PatchReadSize));
        const UINT got = diff->Read(buffer.data(), want);
        // A stream that ends early gives a shorter message, which PatchMatches then finds
        // different.
        if (got == 0) break;
        m_patchDigest->Add(buffer.data(), got);
        left -= got;
    }
    diff->Seek(static_cast<LONG>(back), CFile::begin);
}

bool CSealCheck::PatchMatches() { return !m_sealed || m_patchDigest->Finish() == m_seal.patch; }

bool CSealCheck::OriginalMatches() { return !m_sealed || m_originalDigest->Finish() == m_seal.original; }

CFile* CSealCheck::NewFileStream(CFile* newFile) {
    if (!m_sealed) return newFile;
    // The wrapper stays owned here: the pointer returned is good until the next call or the end of
    // this object.
    m_newFile = std::make_unique<CHashingStream>(newFile, m_patchDigest.get());
    return m_newFile.get();
}

bool CSealCheck::NewFileMatches() { return !m_sealed || m_patchDigest->Finish() == m_seal.newFile; }

bool CSealCheck::EndsAtSeal(CFile* diff) {
    if (!m_sealed) return true;
    // For a seal at 500 the end byte just read was at 498 and the position is 499, where the
    // second one must stand. Elsewhere nothing is read.
    if (static_cast<unsigned long long>(diff->GetPosition()) + 1 != m_sealAt) return false;
    return diff->ReadByte() == EndByte;
}
