#pragma once
// One application of a patch to open streams, as ApplyDiff runs it: the
// signature, the totals, the refusals made before a byte is written, the
// checking pass, the operations or a compact body, and the verdict. It reports
// through the engine that runs it and holds nothing after.
#include "engine/format/engine_reporting.h"
#include "platform/core/types.h"

class CFile;
class DADDiffFileHeader;

namespace RorEdar {

class CCompactApplication;
class CSealCheck;

class CApplyRun {
public:
    // readsCompact off: a compact body is read as a reader of classic patches alone does.
    CApplyRun(CEngineReporting& engine, bool readsCompact, bool sealRequired);

    // Applies diff to original, writing newFile; null header: the default signature.
    void Run(CFile* original, CFile* newFile, CFile* diff, DADDiffFileHeader* header);

private:
    struct ApplyTotals {
        DWORD originalLength = 0;
        DWORD originalSum = 0;
        DWORD newLength = 0;
        DWORD newSum = 0;
        // Seen only: the lengths the operations asked for, and the bytes that
        // reached the new stream, neither wrapping.
        long long declaredNewLength = 0;
        long long writtenNewLength = 0;
        unsigned long long copiesReach = 0;  // the furthest original byte a copy asked for, plus one
    };

    DADDiffFileHeader* LoadDiffHeader(CFile* diff, DADDiffFileHeader* header);
    bool ReadTotals(CFile* diff, ApplyTotals& expected);
    bool RefuseOutOfRange(const ApplyTotals& expected, CFile* original, CFile* newFile, CFile* diff);
    bool RefuseSeal(const CSealCheck& seal);
    void SumOriginal(CFile* original, ApplyTotals& seen, CSealCheck& seal, bool deferOriginal);
    bool RefuseBeforeWriting(CSealCheck& seal, const ApplyTotals& expected, const ApplyTotals& seen,
                             bool deferOriginal);
    bool RefusedOriginal();
    static bool IsUnnamed(CFile* newFile);
    void RunOperations(CFile* original, CFile* newFile, CFile* diff, DWORD bound, ApplyTotals& seen);
    void RunCompactBody(CCompactApplication& body, CFile* newFile, CFile* diff, ApplyTotals& seen);

    CEngineReporting& m_engine;
    const bool m_readsCompact;
    const bool m_sealRequired;
    CSealCheck* m_pendingOriginal = nullptr;  // its original's digest not yet compared
    bool m_originalRefused = false;
};

}  // namespace RorEdar
