/*
 * Decompresses a packed stream on a worker thread into a ring of sixteen slots, which one reader
 * empties in order. Work fills a slot outside the lock and then counts it in m_filled; Next lends
 * out the oldest and takes it back on the following call, so a piece's bytes last only until then.
 */
#include "engine/apply/stream_ahead.h"

#include <cstring>
#include <system_error>

namespace RorEdar {

namespace {
// Pieces ready ahead of the reader, the one it reads among them.
constexpr std::size_t SlotCount = 16;
}  // namespace

std::unique_ptr<CStreamAhead> CStreamAhead::Start(const BYTE* packed, DWORD packedLength, DWORD rawLength) {
    try {
        return std::make_unique<CStreamAhead>(packed, packedLength, rawLength);
    } catch (const std::system_error&) {
        // The destructor does not run when the constructor throws, so nothing joins the thread
        // that never started.
        return nullptr;
    }
}

CStreamAhead::CStreamAhead(const BYTE* packed, DWORD packedLength, DWORD rawLength)
    : m_reader(packed, packedLength, rawLength), m_slots(SlotCount) {
    for (Slot& slot : m_slots) slot.bytes.resize(ChunkSize);
    m_thread = std::thread([this] { Work(); });
}

CStreamAhead::~CStreamAhead() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

CStreamPieces::Piece CStreamAhead::Next() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_holding) {
        // The last piece (the end, or a fault) is given again and again.
        if (m_slots[m_first].piece.length == 0) return m_slots[m_first].piece;
        // Wraps round the ring: after slot 15 comes (15 + 1) % 16 = 0.
        m_first = (m_first + 1) % SlotCount;
        --m_filled;
        m_holding = false;
        m_changed.notify_all();
    }
    m_changed.wait(hold, [this] { return m_filled > 0; });
    m_holding = true;
    return m_slots[m_first].piece;
}

void CStreamAhead::Work() {
    for (std::size_t at = 0;; at = (at + 1) % SlotCount) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // The slot being read counts as filled, so at most 15 others wait ready.
            m_changed.wait(hold, [this] { return m_stopping || m_filled < SlotCount; });
            if (m_stopping) return;
        }
        // The slot is neither filled nor read: it is this thread's.
        Slot& slot = m_slots[at];
        const BYTE* data = nullptr;
        std::size_t length = 0;
        const bool more = m_reader.TakePiece(data, length);
        if (more) std::memcpy(slot.bytes.data(), data, length);
        slot.piece = {slot.bytes.data(), more ? length : 0, m_reader.consumed(), more ? nullptr : m_reader.failure()};
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            ++m_filled;
        }
        m_changed.notify_all();
        if (!more) return;
    }
}

}  // namespace RorEdar
