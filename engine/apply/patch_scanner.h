#pragma once
// A patch read as its bytes arrive, from its first byte: the signature, the
// totals, then the operations (or a compact body's header and the starts of
// its streams), up to the first end byte and the bytes after it that can
// matter. It finds the first byte that makes the patch fail and where the
// operations end, and holds no more than a few bytes whatever it is given.
#include <string>

#include "engine/format/compact_format.h"
#include "engine/format/seal.h"
#include "platform/core/types.h"

namespace RorEdar {

// After the first end byte, a sealed patch holds the second end byte and the
// seal: no later byte changes what the patch is.
inline constexpr int SealRegionLength = 1 + SealLength;

class CPatchScanner {
public:
    // signature: what the patch must begin with (empty: the bytes start with
    // the totals); readsCompact: whether a compact body is read as one.
    explicit CPatchScanner(std::string signature, bool readsCompact = true);

    // Takes bytes that follow those taken before; returns how many it took:
    // fewer than count only right after a wrong byte, or once it is Complete.
    size_t Take(const BYTE* data, size_t count);
    // How many of the next bytes are passed by unseen (literal bytes, the
    // rest of a compact stream): Skip may stand for taking them.
    unsigned long long Skippable() const;
    void Skip(unsigned long long count);

    // A byte taken makes applying fail: another signature, a declared length
    // out of range, a reserved tag, an operation past the declared new length
    // or original, a compact header or frame start that is wrong, a missing
    // end byte after a compact body, or more bytes than the totals allow.
    bool Wrong() const { return m_wrong; }
    // The operations have ended and the bytes of a seal after them are taken.
    bool Complete() const { return m_state == State::Complete; }
    bool Ended() const { return m_ended; }
    unsigned long long EndAt() const { return m_endAt; }  // position of the first end byte
    unsigned long long Taken() const { return m_taken; }
    // Once the totals are read: the longest patch they allow, its seal included.
    unsigned long long Bound() const { return m_bound; }

private:
    enum class State {
        Signature,
        Totals,
        FirstOperation,
        Marker,
        Operation,
        Length,
        Offset,
        Literals,
        CompactHeader,
        StreamStart,
        Stream,
        CompactEnd,
        Trailing,
        Complete
    };

    // The longest head of an insert or copy: its byte, two length bytes, a 4-byte offset.
    static constexpr size_t MaxOperationHead = 7;
    size_t WholeOperation(const BYTE* head);
    void Step(BYTE byte);
    void Replay(const BYTE* bytes, int count);
    void RunPassed();
    void Operation(BYTE byte);
    void LengthKnown();
    void OperationDone();
    void NextStream();
    void End();
    // Inside a compact body a fault is kept for the body's end: a reader of
    // the whole patch names what is wrong only with the body there.
    void Fault() { (m_inBody ? m_bodyWrong : m_wrong) = true; }

    std::string m_signature;
    bool m_readsCompact;
    State m_state;
    bool m_wrong = false;
    bool m_inBody = false;
    bool m_bodyWrong = false;
    bool m_ended = false;
    unsigned long long m_endAt = 0;
    unsigned long long m_taken = 0;
    unsigned long long m_bound = ~0ull;

    // The field being read: its bytes left and its value so far.
    int m_fieldLeft = 0;
    unsigned long long m_field = 0;
    DWORD m_totals[4] = {};
    int m_totalsRead = 0;
    // The operation being read.
    int m_tag = 0;
    int m_nibble = 0;
    unsigned long long m_length = 0;
    unsigned long long m_made = 0;  // the new file's bytes the operations asked for so far
    unsigned long long m_left = 0;  // literal or stream bytes still to pass
    // A compact body: the marker's and header's bytes, then the stream whose
    // frame start is gathered.
    BYTE m_head[CompactMarkerLength + MaxCompactHeaderLength] = {};
    int m_headLength = 0;
    int m_headWanted = 0;
    int m_streams = CompactStreamCount;
    DWORD m_raw[MaxCompactStreams] = {};
    DWORD m_packed[MaxCompactStreams] = {};
    int m_stream = 0;
    static constexpr int FrameStartLength = 18;  // the longest zstd frame header
    BYTE m_frameStart[FrameStartLength] = {};
    int m_frameStartLength = 0;
    int m_frameStartWanted = 0;
};

}  // namespace RorEdar
