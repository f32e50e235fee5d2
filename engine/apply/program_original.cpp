// The original of a program body as its copies take it: each address field
// set to what the model predicts from the body's own copies. The fields are
// the ones the writer's ModelledFields lists, by the same lister, here fed
// a chunk at a time to the prediction.
#include "engine/apply/program_original.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/format/messages.h"
#include "engine/program/model/field_list.h"
#include "engine/program/model/field_values.h"
#include "platform/file/file.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

bool LoadModel(CFile* diff, DWORD at, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables) {
    CStreamReader stream(diff, at, facts.packedLength[StreamModel], facts.rawLength[StreamModel]);
    std::vector<BYTE> raw(facts.rawLength[StreamModel]);
    if (!stream.Read(raw.data(), raw.size()) || !stream.Finished()) return false;
    return program::DecodeTables(raw.data(), raw.size(), newLength, tables);
}

namespace {

// Fields predicted at a time on a thread; smaller than the writer's chunks,
// so that the rebuilding waits less for the first.
constexpr std::size_t FieldsAtATime = std::size_t{1} << 13;

}  // namespace

CPredictedOriginal::CPredictedOriginal(const BYTE* bytes, std::size_t length, std::vector<BYTE> owned,
                                       program::ProgramImage image, program::ModelTables tables,
                                       PackedControls controls)
    : m_bytes(bytes),
      m_length(length),
      m_owned(std::move(owned)),
      m_image(std::move(image)),
      m_tables(std::move(tables)),
      m_controls(std::move(controls)) {
    if (!m_owned.empty()) m_bytes = m_owned.data();
    m_pieces = program::CodePieces(m_image, length);
    m_fieldsFound.resize(m_pieces.size());
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Run();  // no thread to be had (ulimit -u): predicted here, before the rebuilding
    }
}

CPredictedOriginal::~CPredictedOriginal() {
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
}

void CPredictedOriginal::Run() {
    // The alignment is read beside everything before the predictions.
    std::thread aligner;
    try {
        aligner = std::thread([this] { AlignBeside(); });
    } catch (const std::system_error&) {}
    try {
        if (!aligner.joinable()) ReadAlignment();
        // The structures, the zero granules, the code's pieces: side by
        // side. Then the fields are listed in order, and predicted a chunk
        // at a time once each is listed and the alignment is known.
        const std::size_t tasks = m_pieces.size() + 2;
        ForEachPieceInOrder(
            tasks, WorkersFor(tasks, 1), [&](std::size_t k) { FindFields(k); }, [&](std::size_t) { Step(); });
    } catch (...) {
        Failed();
    }
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_found = true;
    }
    m_changed.notify_all();
    if (!aligner.joinable()) MakePredictor();
    try {
        if (!m_stopping && !Failing()) {
            std::size_t fields = 0;
            for (const auto& found : m_fieldsFound) fields += found.size();
            fields += m_structureFields.size();
            m_chunks.resize(fields / FieldsAtATime + 1);
            m_chunkDone.resize(m_chunks.size());
            CTaskQueue queue;
            queue.Add([this](CTaskQueue& q) { ListFields(q); });
            queue.Run(WorkersFor(fields, FieldsAtATime));
        }
    } catch (...) {
        Failed();
    }
    if (aligner.joinable()) aligner.join();
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
    }
    m_changed.notify_all();
}

void CPredictedOriginal::Failed() {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (!m_failure) m_failure = std::current_exception();
}

bool CPredictedOriginal::Failing() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_failure != nullptr;
}

void CPredictedOriginal::AlignBeside() {
    try {
        ReadAlignment();
    } catch (...) {
        Failed();
    }
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_found; });
    }
    MakePredictor();
}

// Task 0, the longest alone, starts first: the structures; then the zero
// granules, then the code's pieces.
void CPredictedOriginal::FindFields(std::size_t task) {
    if (m_stopping) return;
    if (task == 0) {
        m_structureFields.reserve(m_length / 32);
        program::FindStructureFields(m_image, m_bytes, m_length, m_structureFields);
        program::SortFieldsByOffset(m_structureFields);
    } else if (task == 1) {
        m_zeros.emplace(m_bytes, m_length);
    } else {
        const program::CodePiece& piece = m_pieces[task - 2];
        // Room that is only reserved costs nothing: the list never moves.
        m_fieldsFound[task - 2].reserve(piece.length / 16);
        program::FindPieceFields(m_image, m_bytes, piece, m_fieldsFound[task - 2]);
    }
}

// The copies of the controls, as the writer aligned the files by them. A
// fault ends the list quietly: applying reports it.
void CPredictedOriginal::ReadAlignment() {
    if (m_stopping) return;
    CStreamReader stream(m_controls.packed.data(), static_cast<DWORD>(m_controls.packed.size()), m_controls.rawLength);
    CControlReader controls(stream, static_cast<DWORD>(m_length));
    const char* failure = nullptr;
    CompactControl control;
    const DWORD newLength = m_controls.newLength;
    for (std::uint64_t made = 0; made < newLength && controls.Next(control, newLength - made, failure);
         made += control.length)
        if (control.kind != KindInsert)
            m_alignment.Add(made, static_cast<std::uint64_t>(control.start), control.length);
    m_alignment.Finish();
    std::vector<BYTE>().swap(m_controls.packed);
}

// Once the alignment and the zero granules are known; the predictions
// wait for it, and go without when it fails.
void CPredictedOriginal::MakePredictor() {
    try {
        if (!m_stopping && !Failing() && m_zeros) m_predictor.emplace(m_image, *m_zeros, m_alignment, m_tables);
    } catch (...) {
        Failed();
    }
    MarkAligned();
}

void CPredictedOriginal::MarkAligned() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_aligned = true;
    }
    m_changed.notify_all();
}

// The fields in the lister's order, each chunk of them handed to queue to
// be predicted once it is full; the chunks point into the lists, which stay
// until the prediction ends.
void CPredictedOriginal::ListFields(CTaskQueue& queue) {
    std::size_t chunk = 0;
    program::ForEachModelledField(m_fieldsFound, m_sortedCode, m_structureFields, m_length,
                                  [&](const program::AddressField& f) {
                                      Chunk& into = m_chunks[chunk];
                                      if (into.fields.empty()) {
                                          if (m_stopping) return false;
                                          into.fields.reserve(FieldsAtATime);
                                          into.first = f.offset;
                                      }
                                      into.fields.push_back(&f);
                                      into.last = f.offset;
                                      if (into.fields.size() == FieldsAtATime) {
                                          queue.Add([this, chunk](CTaskQueue&) { PredictChunk(chunk); });
                                          ++chunk;
                                      }
                                      return true;
                                  });
    if (!m_chunks[chunk].fields.empty()) {
        queue.Add([this, chunk](CTaskQueue&) { PredictChunk(chunk); });
        ++chunk;
    }
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_listedChunks = chunk;
        m_listed = true;
    }
    m_changed.notify_all();
}

void CPredictedOriginal::PredictChunk(std::size_t chunk) {
    Chunk& c = m_chunks[chunk];
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_aligned; });
    }
    if (!m_stopping && m_predictor) {
        for (const program::AddressField* f : c.fields) {
            program::CPredictor::Prediction p;
            if (m_predictor->Predict(*f, m_bytes, p)) c.predicted.push_back({f->offset, p.value, f->width});
        }
    }
    std::vector<const program::AddressField*>().swap(c.fields);
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_chunkDone[chunk] = 1;
        while (m_doneChunks < m_chunkDone.size() && m_chunkDone[m_doneChunks]) ++m_doneChunks;
        ++m_steps;
    }
    m_changed.notify_all();
}

void CPredictedOriginal::Step() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        ++m_steps;
    }
    m_changed.notify_all();
}

bool CPredictedOriginal::ReadyUpTo(std::uint64_t end) const {
    if (m_listed && m_doneChunks >= m_listedChunks) return true;
    return m_doneChunks > 0 && end <= m_chunks[m_doneChunks - 1].last + 1;
}

void CPredictedOriginal::WaitFor(const std::function<bool()>& ready, const std::function<void()>& poll) {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        if (m_failure) std::rethrow_exception(m_failure);
        if (m_polled < m_steps) {
            ++m_polled;
            hold.unlock();
            poll();
            hold.lock();
            continue;
        }
        if (ready() || m_ended) break;
        m_changed.wait(hold);
    }
    const bool all = m_listed && m_doneChunks >= m_listedChunks;
    m_seenChunks = m_doneChunks;
    m_seenEnd = all ? UINT64_MAX : m_seenChunks > 0 ? m_chunks[m_seenChunks - 1].last + 1 : 0;
}

void CPredictedOriginal::Read(BYTE* dest, std::uint64_t at, std::size_t n, const std::function<void()>& poll) {
    if (at + n > m_seenEnd) WaitFor([&] { return ReadyUpTo(at + n); }, poll);
    std::memcpy(dest, m_bytes + at, n);
    // Fields are at most 8 bytes long: the first that reaches at starts at
    // most 7 bytes before it.
    const std::uint64_t from = at < 7 ? 0 : at - 7;
    const auto chunksEnd = m_chunks.begin() + static_cast<std::ptrdiff_t>(m_seenChunks);
    auto c = std::lower_bound(m_chunks.begin(), chunksEnd, from,
                              [](const Chunk& chunk, std::uint64_t v) { return chunk.last < v; });
    for (; c != chunksEnd && c->first < at + n; ++c) {
        auto f = std::lower_bound(c->predicted.begin(), c->predicted.end(), from,
                                  [](const Predicted& p, std::uint64_t v) { return p.offset < v; });
        for (; f != c->predicted.end() && f->offset < at + n; ++f) {
            if (f->offset + f->width <= at) continue;
            BYTE value[8];
            program::fields::Store(value, f->width, f->value);
            const std::uint64_t start = std::max(at, f->offset);
            const std::uint64_t stop = std::min(at + n, f->offset + f->width);
            std::memcpy(dest + (start - at), value + (start - f->offset), static_cast<std::size_t>(stop - start));
        }
    }
}

void CPredictedOriginal::Finish(const std::function<void()>& poll) {
    WaitFor([] { return false; }, poll);
}

const char* StartPredicting(CFile* original, DWORD originalLength, CFile* diff, const CompactBodyFacts& facts,
                            const StreamStarts& starts, DWORD newLength,
                            std::unique_ptr<CPredictedOriginal>& predicted) {
    program::ModelTables tables;
    if (!LoadModel(diff, starts.at[StreamModel], facts, newLength, tables)) return MsgCompactModel;
    if (!original) return nullptr;
    const BYTE* bytes = original->MappedBytes();
    std::vector<BYTE> owned;
    if (!bytes || original->MappedLength() < originalLength) {
        if (bytes) return nullptr;  // shorter than the totals say
        owned.resize(originalLength);
        original->Seek(0, CFile::begin);
        for (DWORD done = 0; done < originalLength;) {
            const UINT want = static_cast<UINT>(std::min<DWORD>(originalLength - done, 1u << 30));
            const UINT got = original->ReadBytes(owned.data() + done, want);
            if (got == 0) return nullptr;
            done += got;
        }
        bytes = owned.data();
    }
    std::optional<program::ProgramImage> image = program::ParseProgram(bytes, originalLength);
    if (!image || image->container != tables.container || image->architecture != tables.architecture ||
        image->sections.size() != tables.sectionShift.size())
        return MsgCompactModel;
    // The controls are read on the prediction's threads, from memory.
    PackedControls controls;
    controls.rawLength = facts.rawLength[StreamControls];
    controls.newLength = newLength;
    controls.packed.resize(facts.packedLength[StreamControls]);
    const DWORD at = diff->GetPosition();
    diff->Seek(static_cast<LONG>(starts.at[StreamControls]), CFile::begin);
    controls.packed.resize(diff->ReadBytes(controls.packed.data(), static_cast<UINT>(controls.packed.size())));
    diff->Seek(static_cast<LONG>(at), CFile::begin);
    predicted = std::make_unique<CPredictedOriginal>(bytes, originalLength, std::move(owned), std::move(*image),
                                                     std::move(tables), std::move(controls));
    return nullptr;
}

}  // namespace RorEdar
