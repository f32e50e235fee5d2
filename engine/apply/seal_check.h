#pragma once
// The checks of a sealed patch, in the order applying meets them: the seal
// after the operations' end, the patch before it (hashed before anything is written),
// the original as the checking pass reads it, the new file as it is written,
// and where the operations end. For an unsealed patch every step is a no-op.
#include <functional>
#include <memory>
#include <optional>

#include "engine/apply/digest_thread.h"
#include "engine/apply/patch_scanner.h"
#include "engine/format/seal.h"
#include "platform/file/file.h"

namespace RorEdar {

// Where a patch's seal is, found from where its operations end: when exactly
// SealRegionLength bytes follow the first end byte and the first of them is
// the second end byte 0F, the patch is sealed and the rest must be a seal.
// Any other bytes after the first end byte are never read.
struct SealSite {
    enum State { Unsealed, Sealed, Damaged } state = Unsealed;  // Damaged: no seal's magic there
    unsigned long long sealAt = 0;
    Seal seal;
};

// The site of the seal of the patch whose totals begin at totalsAt; the
// patch's position is kept. wellFormedTail, when given, is told where the
// seal would begin as soon as the last bytes are those of one, before the
// operations are walked.
SealSite LocateSeal(CFile* patch, unsigned long long totalsAt, bool readsCompact,
                    const std::function<void(unsigned long long)>& wellFormedTail = {});

class CSealCheck {
public:
    // Looks for the seal of the patch whose signature begins at patchStart
    // and whose totals begin at totalsAt; the positions are kept. Files of
    // the file layer are hashed on threads, the patch and the original,
    // from as soon as the patch's last bytes are a seal's.
    CSealCheck(CFile* diff, CFile* original, DWORD patchStart, DWORD totalsAt, bool readsCompact);
    ~CSealCheck();

    // Sealed, or with a damaged seal where one must be.
    bool IsSealed() const { return m_site.state != SealSite::Unsealed; }
    bool IsDamaged() const { return m_site.state == SealSite::Damaged; }
    // A patch that is not a file of the file layer: its bytes before the
    // seal read here, hashed on a thread; the position is kept.
    void StartPatchDigest(CFile* diff);
    // Receives the original's bytes as the checking pass reads them; null
    // when unsealed or when the thread reads the original itself.
    CDigestThread* OriginalFeed() { return m_originalFed ? m_originalDigest.get() : nullptr; }
    // The digests' verdicts, waited for; a wait that lasts asks keepWaiting
    // at intervals (false: stop asking). Each is taken once and kept.
    bool PatchMatches(const std::function<bool()>& keepWaiting = {});
    bool OriginalMatches(const std::function<bool()>& keepWaiting = {});
    // The stream the operations write to: newFile itself when unsealed,
    // otherwise a stream that hashes what it passes on to newFile.
    CFile* NewFileStream(CFile* newFile);
    bool NewFileMatches();
    // After the operations: the end byte just read is followed by one more
    // 0F and then the seal.
    bool EndsAtSeal(CFile* diff);

private:
    class CHashingStream;
    void StartDigests(CFile* diff, CFile* original, unsigned long long sealAt);

    DWORD m_patchStart = 0;
    SealSite m_site;
    std::unique_ptr<CDigestThread> m_patchDigest;  // then the new file's
    std::unique_ptr<CDigestThread> m_originalDigest;
    bool m_originalFed = true;  // the checking pass hands the original's bytes over
    bool m_patchStarted = false;
    std::optional<bool> m_patchMatches;
    std::optional<bool> m_originalMatches;
    std::unique_ptr<CHashingStream> m_newFile;
};

}  // namespace RorEdar
