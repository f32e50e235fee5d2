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
#include "engine/program/model/model_tables.h"
#include "engine/program/model/predictor.h"
#include "engine/program/program_image.h"

namespace RorEdar {

// The body's model, decoded and checked against the new length; false when
// it cannot be read.
bool LoadModel(CFile* diff, DWORD at, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables);

class CPredictedOriginal {
public:
    // Starts predicting the fields of the original's length bytes at bytes,
    // which must stay as they are until this is destroyed; owned, when
    // given, holds them.
    CPredictedOriginal(const BYTE* bytes, std::size_t length, std::vector<BYTE> owned, program::ProgramImage image,
                       program::ModelTables tables, program::CAlignment alignment);
    ~CPredictedOriginal();  // stops the prediction and waits for its threads
    CPredictedOriginal(const CPredictedOriginal&) = delete;
    CPredictedOriginal& operator=(const CPredictedOriginal&) = delete;

    std::size_t Length() const { return m_length; }
    // n bytes of the predicted original from at (at + n within Length) into
    // dest, waiting for the fields among them. poll is called once for each
    // step of the prediction seen finished meanwhile; it may throw to stop.
    void Read(BYTE* dest, std::uint64_t at, std::size_t n, const std::function<void()>& poll);
    // Waits for the whole prediction, poll called for each step not yet
    // polled: every run polls as many times.
    void Finish(const std::function<void()>& poll);

private:
    struct Piece {
        std::uint64_t offset;
        std::uint64_t length;
    };
    void Run();
    void FindFields(std::size_t task);
    void ListFields();
    void PredictChunk(std::size_t chunk);
    void Step(std::size_t predicted);
    // Under m_lock: whether every field before end is predicted.
    bool ReadyUpTo(std::uint64_t end) const;
    // Waits, polling, until ready says so or the run has ended; rethrows
    // what stopped the run.
    void WaitFor(const std::function<bool()>& ready, const std::function<void()>& poll);

    const BYTE* m_bytes;
    std::size_t m_length;
    std::vector<BYTE> m_owned;
    const program::ProgramImage m_image;
    const program::ModelTables m_tables;
    const program::CAlignment m_alignment;

    // The thread's, and read by Read once published under m_lock.
    std::vector<Piece> m_pieces;
    std::vector<std::vector<program::AddressField>> m_found;  // by piece, then the structures'
    std::optional<program::CZeroGranules> m_zeros;
    std::optional<program::CPredictor> m_predictor;
    std::vector<program::AddressField> m_fields;  // those predicted, in order of offset
    std::vector<std::uint64_t> m_values;
    std::vector<BYTE> m_predicted;  // 1 where m_values holds the field's value

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_steps = 0;  // finished
    std::size_t m_ready = 0;  // fields from the first predicted, once m_listed
    bool m_listed = false;
    bool m_ended = false;
    std::exception_ptr m_failure;
    std::size_t m_polled = 0;  // the reader's
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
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
