#pragma once
// The checks of a sealed patch, in the order applying meets them: the seal at
// the patch's end, the patch before it (hashed before anything is written),
// the original as the checking pass reads it, the new file as it is written,
// and where the operations end. For an unsealed patch every step is a no-op.
#include <memory>

#include "engine/apply/digest_thread.h"
#include "engine/format/seal.h"
#include "platform/file/file.h"

class CSealCheck {
public:
    // Looks for the seal of the patch whose signature begins at patchStart;
    // the patch's position is kept.
    CSealCheck(CFile* diff, DWORD patchStart);
    ~CSealCheck();

    bool IsSealed() const { return m_sealed; }
    // Whether the seal stands after position, where the totals end: the
    // operations and the two end bytes need room before it.
    bool StandsAfter(DWORD position) const;
    // Reads the patch bytes before the seal and hashes them on a thread; the
    // position is kept.
    void StartPatchDigest(CFile* diff);
    bool PatchMatches();
    // Receives the original's bytes as the checking pass reads them; null
    // when unsealed.
    CDigestThread* OriginalDigest() { return m_originalDigest.get(); }
    bool OriginalMatches();
    // The stream the operations write to: newFile itself when unsealed,
    // otherwise a stream that hashes what it passes on to newFile.
    CFile* NewFileStream(CFile* newFile);
    bool NewFileMatches();
    // After the operations: the end byte just read is followed by one more
    // 0F and then the seal.
    bool EndsAtSeal(CFile* diff);

private:
    class CHashingStream;

    bool m_sealed = false;
    DWORD m_patchStart = 0;
    unsigned long long m_sealAt = 0;
    RorEdar::Seal m_seal;
    std::unique_ptr<CDigestThread> m_patchDigest;  // then the new file's
    std::unique_ptr<CDigestThread> m_originalDigest;
    std::unique_ptr<CHashingStream> m_newFile;
};
