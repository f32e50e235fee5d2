#pragma once
// Program bodies: the original as the copies of such a body take it, each
// field the model predicts set to its prediction. The prediction runs on
// threads of its own while the body is rebuilt, and a copy waits only for
// the fields it takes; the original's bytes themselves are never changed.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/apply/compact_streams.h"
#include "engine/program/model/alignment.h"
#include "engine/program/model/field_list.h"
#include "engine/program/model/model_tables.h"
#include "engine/program/model/predictor.h"
#include "engine/program/program_image.h"

class CTaskQueue;

namespace RorEdar {

// The body's model, decoded and checked against the new length; false when
// it cannot be read.
bool LoadModel(CFile* diff, DWORD at, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables);

// The body's control stream, packed, from which the alignment is read.
struct PackedControls {
    std::vector<BYTE> packed;
    DWORD rawLength = 0;
    DWORD newLength = 0;
};

class CPredictedOriginal {
public:
    // Starts predicting the fields of the original's length bytes at bytes,
    // which must stay as they are until this is destroyed; owned, when
    // given, holds them.
    CPredictedOriginal(const BYTE* bytes, std::size_t length, std::vector<BYTE> owned, program::ProgramImage image,
                       program::ModelTables tables, PackedControls controls);
    ~CPredictedOriginal();  // stops the prediction and waits for its threads
    CPredictedOriginal(const CPredictedOriginal&) = delete;
    CPredictedOriginal& operator=(const CPredictedOriginal&) = delete;

    // n bytes of the predicted original from at (at + n within its length)
    // into dest, waiting for the fields among them. poll is called once for
    // each step of the prediction seen finished meanwhile; it may throw.
    void Read(BYTE* dest, std::uint64_t at, std::size_t n, const std::function<void()>& poll);
    // Waits for the whole prediction, poll called for each step not yet
    // polled: every run polls as many times.
    void Finish(const std::function<void()>& poll);

private:
    struct Predicted {
        std::uint64_t offset;
        std::uint64_t value;
        int width;
    };
    // A run of the fields listed, predicted together.
    struct Chunk {
        std::vector<const program::AddressField*> fields;  // until predicted
        std::vector<Predicted> predicted;
        std::uint64_t first = 0;  // offsets of its first and last field
        std::uint64_t last = 0;
    };
    void Run();
    void FindFields(std::size_t task);
    void ListFields(CTaskQueue& queue);
    void AlignBeside();  // on a thread of its own
    void ReadAlignment();
    void MakePredictor();
    void MarkAligned();
    void Failed();  // from a catch: the first failure is kept
    bool Failing();
    void PredictChunk(std::size_t chunk);
    void Step();
    // Under m_lock: whether every field before end is predicted.
    bool ReadyUpTo(std::uint64_t end) const;
    // Waits, polling, until ready says so or the run has ended, and notes
    // how far the prediction is; rethrows what stopped the run.
    void WaitFor(const std::function<bool()>& ready, const std::function<void()>& poll);

    const BYTE* m_bytes;
    const std::size_t m_length;
    const std::vector<BYTE> m_owned;
    const program::ProgramImage m_image;
    const program::ModelTables m_tables;
    PackedControls m_controls;

    // The thread's, and read by Read once published under m_lock.
    std::vector<program::CodePiece> m_pieces;
    std::vector<std::vector<program::AddressField>> m_fieldsFound;  // by piece
    std::vector<program::AddressField> m_structureFields;
    std::vector<program::AddressField> m_sortedCode;  // the pieces', when not in order
    std::optional<program::CZeroGranules> m_zeros;
    program::CAlignment m_alignment;
    std::optional<program::CPredictor> m_predictor;
    std::vector<Chunk> m_chunks;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_steps = 0;  // finished
    std::vector<unsigned char> m_chunkDone;
    std::size_t m_doneChunks = 0;  // from the first, all predicted
    std::size_t m_listedChunks = 0;
    bool m_listed = false;
    bool m_found = false;    // the fields found, or never to be
    bool m_aligned = false;  // the predictor made, or never to be
    bool m_ended = false;
    std::exception_ptr m_failure;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;

    // The reader's.
    std::size_t m_polled = 0;
    std::size_t m_seenChunks = 0;  // predicted when last looked
    std::uint64_t m_seenEnd = 0;   // every field before it predicted
};

// The failure when the model cannot be read or does not fit the original;
// else predicted holds the prediction under way, or stays empty when the
// original is shorter than the totals say (their checks report that).
// Without original, only the model is read. The original is taken from its
// mapping when it has one, else read whole from its start; diff's position
// is kept.
const char* StartPredicting(CFile* original, DWORD originalLength, CFile* diff, const CompactBodyFacts& facts,
                            const StreamStarts& starts, DWORD newLength,
                            std::unique_ptr<CPredictedOriginal>& predicted);

}  // namespace RorEdar
