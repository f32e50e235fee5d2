#pragma once
// Reading a compact body: what it holds, for inspection, and applying it.
// Both start at the patch position right after the totals block.
#include <functional>
#include <memory>

#include "engine/format/compact_format.h"
#include "engine/program/model/model_tables.h"
#include "platform/core/types.h"

class CFile;

namespace RorEdar {

struct CompactBodyFacts {
    bool marked = false;   // the marker is there (any version)
    bool compact = false;  // marked, and of a version this reader knows
    int version = 0;
    int streams = CompactStreamCount;  // as the version has it
    DWORD bodyLength = 0;
    DWORD rawLength[MaxCompactStreams] = {};
    DWORD packedLength[MaxCompactStreams] = {};
    const char* failure = nullptr;  // what is wrong with the body's header, if anything
};

// The fields of the header that follows the marker and version, for the
// number of streams in facts (CompactHeaderLengthOf its version bytes).
void ParseCompactHeader(const BYTE* header, CompactBodyFacts& facts);
// The longest body of so many streams a patch of newLength bytes can hold:
// the header and zstd's bound for the longest stream of each kind.
unsigned long long MaxCompactBodyLength(DWORD newLength, int streams = CompactStreamCount);
// What is wrong with the header's lengths, against each other and the new
// length; null when nothing. Whether the body fits in the patch is not seen.
const char* CheckCompactLengths(const CompactBodyFacts& facts, DWORD newLength);
// What is wrong with the start of a stream (available bytes of it, from its
// first); null when it is a frame this reader takes for rawLength bytes.
const char* CheckFrameHeader(const BYTE* start, size_t available, unsigned long long rawLength);

// Whether the bytes at diff's position mark a compact body; the position is
// left where it was.
bool IsCompactBody(CFile* diff);

// The body's header, checked against the patch's length; the position is left
// where it was.
CompactBodyFacts DescribeCompactBody(CFile* diff);

struct CompactOutcome {
    long long declaredNewLength = 0;  // lengths the operations asked for
    long long writtenNewLength = 0;   // bytes that reached the new stream
    DWORD newSum = 0;
    long long operations[3] = {};   // by kind: inserts, copies, copies with differences
    long long bytes[3] = {};        // the new bytes they make, by kind
    const char* failure = nullptr;  // the first fault found; the body's reading stopped there
};

// The program model of a body of the program version: its tables, checked
// against the new length; false when it cannot be read. The position is left
// where it was.
bool ReadProgramModel(CFile* diff, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables);

// Reads the whole body as applying would, writing nothing and reading no
// original (its bytes count as zeros, so the sum means nothing): every check
// of the body against the totals given. The position is left where it was.
CompactOutcome CheckCompactBody(CFile* diff, DWORD originalLength, DWORD newLength);

class CPredictedOriginal;

// Where each stream of the body starts in the patch.
struct StreamStarts {
    DWORD at[MaxCompactStreams] = {};
    DWORD end = 0;
};

// A compact body at diff's position (which is kept), opened for applying:
// a program body's prediction of the original starts here when the
// original is mapped, to run while the original is checked.
class CCompactApplication {
public:
    CCompactApplication(CFile* original, CFile* diff, DWORD originalLength, DWORD newLength);
    ~CCompactApplication();  // stops what is under way
    CCompactApplication(const CCompactApplication&) = delete;
    CCompactApplication& operator=(const CCompactApplication&) = delete;

    // See ApplyCompactBody; once.
    CompactOutcome Apply(CFile* newFile, const std::function<void(LONG)>& progress);

private:
    void StartProgram();

    CFile* m_original;
    CFile* m_diff;
    DWORD m_originalLength;
    DWORD m_newLength;
    CompactBodyFacts m_facts;
    StreamStarts m_starts;
    long long m_headerBytes = 0;
    bool m_programStarted = false;
    const char* m_programFailure = nullptr;
    std::unique_ptr<CPredictedOriginal> m_predicted;
};

// Applies the body at diff's position: never writes past newLength nor reads
// the original past originalLength, and holds a bounded amount of memory
// whatever the lengths declared. progress gets the patch bytes consumed.
// Without original or newFile, see CheckCompactBody.
CompactOutcome ApplyCompactBody(CFile* original, CFile* newFile, CFile* diff, DWORD originalLength, DWORD newLength,
                                const std::function<void(LONG)>& progress);

}  // namespace RorEdar
