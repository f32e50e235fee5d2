#pragma once
// The match list of pass 3 kept for speed: matches in an array sorted by their
// start in the new file (no match lies within another, so their ends ascend
// too, and every question is a binary search and a short walk), and extension that remembers what it
// learnt, so that repetitive data is not compared again and again.
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "engine/compute/byte_source.h"
#include "platform/core/types.h"

namespace RorEdar {

class MatchRecorder {
public:
    struct Match {
        LONG newOffset;
        LONG length;
        DWORD originalOffset;
        LONG End() const { return newOffset + length; }
    };

    // rememberedLimit: how many extensions it keeps in mind at most; 0: by
    // the sizes of the files.
    MatchRecorder(ByteSource& original, ByteSource& newFile, size_t rememberedLimit = 0);

    // The stretch of agreeing bytes a candidate is extended to, on its
    // diagonal: it depends on the bytes alone, so a recorder may take it
    // from another. A length of -1: none.
    struct Extension {
        LONG originalOffset = 0;
        LONG newOffset = 0;
        LONG length = -1;
    };

    // As RecordMatch: the node at originalOffset found for the probe at
    // newOffset with length bytes in common. The stretch it was extended
    // to, if it was, goes to extended.
    void Record(LONG originalOffset, LONG newOffset, LONG length, Extension* extended = nullptr);
    // The same for a candidate whose extension is known.
    void Record(LONG originalOffset, LONG newOffset, const Extension& extended);
    // The diagonal of a recorded match that holds new bytes [first, last), if any.
    bool CoveringDiagonal(LONG first, LONG last, LONG& delta) const;
    // As TrimMatches; the finished list.
    const std::vector<Match>& Trim();

private:
    // What one extension forward from a node found: from newOffset on, length bytes agree.
    struct Reach {
        LONG newOffset;
        LONG length;
    };

    std::vector<Match>::const_iterator StartingAfter(LONG newOffset) const;
    bool OnKnownDiagonal(LONG delta, LONG newOffset) const;
    void Extend(LONG& originalOffset, LONG& newOffset, LONG& length);
    // Records an extended candidate, unless a match contains it.
    void Insert(LONG originalOffset, LONG newOffset, LONG length);
    LONG Forward(LONG originalOffset, LONG newOffset);
    LONG SelfForward(LONG first, LONG shift, LONG needed);

    ByteSource& m_original;
    ByteSource& m_new;
    std::vector<Match> m_list;
    mutable size_t m_hint = 0;  // where StartingAfter found its place last
    // The maps' nodes come from the recorder's own pool and go back with it:
    // none is erased before, and recorders searching on several threads
    // would otherwise take every node from the shared heaps.
    std::pmr::monotonic_buffer_resource m_nodes;
    std::pmr::unordered_map<LONG, Reach> m_reach{&m_nodes};  // by original offset: the extension reaching furthest
    // By (original offset, shift): how far the original agrees with itself
    // shifted, and whether that is where it stops.
    struct SelfRun {
        LONG length;
        bool complete;
    };
    std::pmr::unordered_map<std::uint64_t, SelfRun> m_selfRuns{&m_nodes};
    // By diagonal: the stretch of agreeing bytes found on it last, in the
    // original, from its first byte to one past its last.
    struct Stretch {
        LONG first;
        LONG end;
    };
    std::pmr::unordered_map<LONG, Stretch> m_stretches{&m_nodes};
    // What the maps may hold before they are forgotten at once (and their
    // pool given back): each only saves work, and data of very short
    // segments would add an entry for every few bytes.
    size_t m_rememberedLimit;
    void ForgetWhenFull();
};

}  // namespace RorEdar
