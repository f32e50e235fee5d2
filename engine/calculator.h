#pragma once
// The difference engine: computes a patch from an original and a new file, and
// applies a patch to an original. It owns its progress reporter and the pools of
// nodes that a computation builds. The records its pass members take are in
// engine/compute/segment_nodes.h; the bodies of its members live with their
// direction, in engine/apply and engine/compute.
#include "engine/format/classic_reading.h"
#include "engine/format/engine_reporting.h"
#include "engine/format/failure.h"
#include "engine/format/format.h"
#include "engine/format/phase.h"
#include "platform/core/cobject.h"
#include "platform/core/cstring.h"

class CFile;
class DADDiffFileHeader;
class DADDiffProgress;
struct ByteGapStats;
struct MatchNode;
struct SegmentNode;

// The steps of either direction report through the engine as its private
// interface CEngineReporting: only its own members hand them *this.
class DADRorEdarCalculator : public CObject, private RorEdar::CEngineReporting {
    DECLARE_DYNAMIC(DADRorEdarCalculator)
public:
    DADRorEdarCalculator();  // installs a console reporter
    ~DADRorEdarCalculator() override;
    DADRorEdarCalculator(const DADRorEdarCalculator&) = delete;
    DADRorEdarCalculator& operator=(const DADRorEdarCalculator&) = delete;

    // Writes a patch that turns original into newFile; null header: "RorEdar0001".
    virtual void ComputeDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header);
    // The same, from matches anywhere in the original chosen by what they
    // cost: a smaller patch in the same format, in more time and memory.
    void ComputeBestDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header);
    // Applies patch to original, writing newFile; null header: "RorEdar0001".
    virtual void ApplyDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header);
    // Opens the three files and applies; the new file replaces newPath only
    // when the run reported no failure.
    void ApplyDiffByName(const char* originalPath, const char* newPath, const char* diffPath,
                         DADDiffFileHeader* header);
    // Writes a patch with a compact body (smaller, slower to compute); any
    // ApplyDiff of this engine reads it.
    void ComputeCompactDiff(CFile* original, CFile* newFile, CFile* patch, DADDiffFileHeader* header);
    // Off: ApplyDiff reads a compact body as a reader of classic patches alone does.
    void SetReadsCompactBodies(bool reads) { m_readsCompact = reads; }
    // Off: ComputeCompactDiff treats two programs as any other pair of files.
    void SetModelsPrograms(bool models) { m_modelsPrograms = models; }

    // Whether ApplyDiff refuses a patch that carries no seal.
    void RequireSeal(bool required) { m_sealRequired = required; }

    // Takes ownership of reporter (null: report nothing, never stop).
    void SetReporter(DADDiffProgress* reporter);
    DADDiffProgress* GetReporter() const { return reporter; }

    // Failures reported (through ReportError) during the latest operation,
    // counted whichever reporter is installed.
    int GetFailureCount() const { return m_failureCount; }
    // The first of them: its kind, the system's error number, its text.
    const RorEdar::Failure& LastFailure() const override { return m_lastFailure; }
    // While the reporter is told of a failure: its kind.
    RorEdar::FailureKind ReportingKind() const { return m_reportingKind; }

    // What an operation does once it has reported a failure. By default it
    // goes on as far as it can, and the reporter decides (the console
    // reporter ends the process); otherwise the engine throws a
    // CStopException right after reporting.
    enum class StopRule { Never, OnCancel, OnFailure };
    void SetStopRule(StopRule rule) { m_stopRule = rule; }

    // The phase under way, whose caption the reporter was given; None between phases.
    RorEdar::Phase CurrentPhase() const { return m_phase; }

    // Reads the length bytes and the offset that follow an operation byte;
    // the literal bytes of an insert are left in the stream.
    DiffOperation ReadOperation(BYTE operationByte, CFile* diff);

    // Stream routines shared by application and computation.
    DWORD ReadBigEndian(CFile* stream, LONG count);
    void WriteBigEndian(DWORD value, CFile* stream, LONG count);
    void CopyWithSum(LONG count, CFile* source, CFile* destination, DWORD& sum);

    // Node pools.
    SegmentNode* GetSegmentNode();
    void PutSegmentNode(SegmentNode* node);
    void FreeSegmentTree(SegmentNode* root);
    MatchNode* GetMatchNode();
    void PutMatchNode(MatchNode* node);
    void FreeMatchList(MatchNode* first);

    // Pass 1.
    int ChooseDelimiter(CFile* original, double lowerBound, double upperBound);
    void GatherGapStats(CFile* original, ByteGapStats stats[256]);

    // Pass 2.
    int CompareSegments(SegmentNode* a, CFile* aStream, SegmentNode* b, CFile* bStream, int delimiter, int& common);
    void FindLongestPrefix(SegmentNode* root, SegmentNode*& best, CFile* treeStream, SegmentNode* probe,
                           CFile* probeStream, int delimiter, int& bestLength);
    void InsertSegment(SegmentNode*& root, CFile* treeStream, int delimiter, SegmentNode* node);
    SegmentNode* BuildSegmentTree(CFile* original, int delimiter, DWORD& sum);

    // Pass 3.
    MatchNode* MatchNewFile(SegmentNode* root, CFile* original, CFile* newFile, int delimiter, DWORD& sum);
    void RecordMatch(SegmentNode* found, CFile* original, SegmentNode* probe, CFile* newFile, int length,
                     MatchNode*& list);
    void ExtendMatch(DWORD& originalPosition, CFile* original, LONG& newPosition, CFile* newFile, int& length);
    void TrimMatches(MatchNode*& list);

    // Emitter.
    void EmitOperations(MatchNode* list, CFile* newFile, CFile* patch);

protected:
    // Every reporter call of the engine goes through these: they count
    // failures, record their kind and stand in for a missing reporter.
    void Report(RorEdar::FailureKind kind, const char* message, int osError = 0) override;
    // Report, never stopping: the caller throws what explains the failure.
    void Note(RorEdar::FailureKind kind, const char* message, int osError);
    bool Progress(LONG position) override;
    void BeginPhase(RorEdar::Phase phase, LONG minimum, LONG maximum) override;
    void FinishPhase() override;

    // Resets the failure count when the outermost operation starts.
    class OperationScope {
    public:
        explicit OperationScope(DADRorEdarCalculator& engine);
        ~OperationScope();

    private:
        DADRorEdarCalculator& m_engine;
    };

private:
    SegmentNode* segmentFreeList = nullptr;
    MatchNode* matchFreeList = nullptr;
    DADDiffProgress* reporter = nullptr;  // owned

    int m_failureCount = 0;
    RorEdar::Failure m_lastFailure;
    RorEdar::FailureKind m_reportingKind = RorEdar::FailureKind::None;
    StopRule m_stopRule = StopRule::Never;
    RorEdar::Phase m_phase = RorEdar::Phase::None;
    bool m_readsCompact = true;
    bool m_modelsPrograms = true;
    int m_operationDepth = 0;
    bool m_sealRequired = false;
};
