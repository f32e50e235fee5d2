// The original of a program body as its copies take it: each address field
// set to what the model predicts from the body's own copies. The fields are
// the ones the writer's ModelledFields lists, found the same way: code in
// pieces of the same bounds, the structures' fields after the code's in a
// stable order by offset, the first of overlapping ones kept.
#include "engine/apply/program_original.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/format/messages.h"
#include "engine/program/model/field_values.h"
#include "platform/file/file.h"
#include "platform/threads/parallel_sort.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {

bool LoadModel(CFile* diff, DWORD at, const CompactBodyFacts& facts, DWORD newLength, program::ModelTables& tables) {
    CStreamReader stream(diff, at, facts.packedLength[StreamModel], facts.rawLength[StreamModel]);
    std::vector<BYTE> raw(facts.rawLength[StreamModel]);
    if (!stream.Read(raw.data(), raw.size()) || !stream.Finished()) return false;
    return program::DecodeTables(raw.data(), raw.size(), newLength, tables);
}

namespace {

// The writer's pieces of code: the sweep starts again at each.
constexpr std::uint64_t CodePiece = std::uint64_t{1} << 20;
// Fields predicted at a time on a thread; smaller than the writer's chunks,
// so that the rebuilding waits less for the first.
constexpr std::size_t FieldsAtATime = std::size_t{1} << 13;

bool ByOffset(const program::AddressField& a, const program::AddressField& b) { return a.offset < b.offset; }

// A stable sort by offset, on the engine's threads: each field's offset and
// index as one key. Offsets past 32 bits are past any original, and such
// fields are dropped wherever they come.
void SortByOffset(std::vector<program::AddressField>& fields) {
    constexpr std::size_t Alone = std::size_t{1} << 15;
    std::vector<std::uint64_t> keys(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        keys[i] = std::min<std::uint64_t>(fields[i].offset, UINT32_MAX) << 32 | i;
    SortOnThreads(keys.begin(), keys.end(), Alone, std::less<>());
    std::vector<program::AddressField> sorted(fields.size());
    ForEachChunkOnThreads(keys.size(), Alone, WorkersFor(keys.size(), Alone),
                          [&](std::size_t, std::size_t first, std::size_t last) {
                              for (std::size_t i = first; i < last; ++i) sorted[i] = fields[keys[i] & UINT32_MAX];
                          });
    fields.swap(sorted);
}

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
    for (const program::Section& s : m_image.sections) {
        if (!s.executable || s.fileSize == 0 || s.fileOffset > length || s.fileSize > length - s.fileOffset) continue;
        for (std::uint64_t at = 0; at < s.fileSize; at += CodePiece)
            m_pieces.push_back({s.fileOffset + at, std::min(CodePiece, s.fileSize - at)});
    }
    m_fieldsFound.resize(m_pieces.size() + 1);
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
    const std::size_t pieces = m_pieces.size();
    if (task == 0) {
        m_fieldsFound[pieces].reserve(m_length / 32);
        program::FindStructureFields(m_image, m_bytes, m_length, m_fieldsFound[pieces]);
        SortByOffset(m_fieldsFound[pieces]);
    } else if (task == 1) {
        m_zeros.emplace(m_bytes, m_length);
    } else {
        const Piece& piece = m_pieces[task - 2];
        // Room that is only reserved costs nothing: the list never moves.
        m_fieldsFound[task - 2].reserve(piece.length / 16);
        program::FindCodeReferences(m_image.architecture, m_bytes + piece.offset, piece.length, piece.offset,
                                    m_fieldsFound[task - 2]);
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

// The fields in a stable order by offset, the code's first, each kept
// unless it overlaps one kept before it or lies outside the file; each
// chunk of them handed to queue to be predicted once it is full.
void CPredictedOriginal::ListFields(CTaskQueue& queue) {
    // Code sections in the file's order give the pieces' fields in order
    // already; any others are put in order first, as one list.
    const std::size_t pieces = m_pieces.size();
    std::size_t count = 0;
    std::uint64_t last = 0;
    bool inOrder = true;
    for (std::size_t k = 0; k < pieces; ++k) {
        if (m_fieldsFound[k].empty()) continue;
        if (count > 0 && m_fieldsFound[k].front().offset < last) inOrder = false;
        count += m_fieldsFound[k].size();
        last = m_fieldsFound[k].back().offset;
    }
    // The chunks point into the lists, which stay until the prediction ends.
    std::vector<program::AddressField>& code = m_sortedCode;
    if (!inOrder) {
        code.reserve(count);
        for (std::size_t k = 0; k < pieces; ++k) {
            code.insert(code.end(), m_fieldsFound[k].begin(), m_fieldsFound[k].end());
            std::vector<program::AddressField>().swap(m_fieldsFound[k]);
        }
        std::stable_sort(code.begin(), code.end(), ByOffset);
    }
    const std::vector<program::AddressField>& structures = m_fieldsFound[pieces];
    std::size_t chunk = 0;
    std::uint64_t end = 0;
    auto keep = [&](const program::AddressField& f) {
        if (f.offset < end || (f.width != 4 && f.width != 8) || f.offset > m_length || f.width > m_length - f.offset)
            return;
        Chunk& into = m_chunks[chunk];
        if (into.fields.empty()) {
            if (m_stopping) return;
            into.fields.reserve(FieldsAtATime);
            into.first = f.offset;
        }
        into.fields.push_back(&f);
        into.last = f.offset;
        end = f.offset + f.width;
        if (into.fields.size() == FieldsAtATime) {
            queue.Add([this, chunk](CTaskQueue&) { PredictChunk(chunk); });
            ++chunk;
        }
    };
    // A merge that takes the code's field first where offsets tie, as a
    // stable sort of the two one after the other does.
    std::size_t piece = 0, at = 0, s = 0;
    const auto nextCode = [&]() -> const program::AddressField* {
        if (!inOrder) return at < code.size() ? &code[at] : nullptr;
        for (; piece < pieces && at == m_fieldsFound[piece].size(); ++piece) at = 0;
        return piece < pieces ? &m_fieldsFound[piece][at] : nullptr;
    };
    const std::size_t structureCount = structures.size();
    for (const program::AddressField* c = nextCode(); c || s < structureCount; c = nextCode()) {
        const program::AddressField* next = s < structureCount ? &structures[s] : nullptr;
        if (c && (!next || c->offset <= next->offset)) {
            keep(*c);
            ++at;
        } else {
            keep(*next);
            ++s;
        }
    }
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
