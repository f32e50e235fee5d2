#pragma once
// A stream of a compact body decompressed on a thread of its own, a few
// pieces ahead of its reader, from the patch's bytes in memory: the pieces,
// and a fault, are the ones the reader would have met decompressing it
// itself. Memory stays at a fixed number of pieces.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/apply/compact_streams.h"

namespace RorEdar {

class CStreamAhead final : public CStreamPieces {
public:
    // Null when the system starts no thread: the reader then decompresses
    // the stream itself.
    static std::unique_ptr<CStreamAhead> Start(const BYTE* packed, DWORD packedLength, DWORD rawLength);
    CStreamAhead(const BYTE* packed, DWORD packedLength, DWORD rawLength);
    ~CStreamAhead();  // stops the thread and waits for it
    CStreamAhead(const CStreamAhead&) = delete;
    CStreamAhead& operator=(const CStreamAhead&) = delete;

    Piece Next() override;

private:
    struct Slot {
        std::vector<BYTE> bytes;
        Piece piece;
    };
    void Work();

    CStreamReader m_reader;  // the thread's
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::size_t m_first = 0;   // the oldest filled slot
    std::size_t m_filled = 0;  // slots filled and not given back, the one being read among them
    bool m_holding = false;    // the reader has m_first
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace RorEdar
