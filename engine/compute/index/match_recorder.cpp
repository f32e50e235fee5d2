#include "engine/compute/index/match_recorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/compute/compute_internal.h"
#include "engine/format/format.h"

namespace RorEdar {

namespace {
constexpr LONG RememberedReach = 256;
// About 4 MiB of entries, and one more per 512 bytes of the two files.
constexpr size_t RememberedAtLeast = size_t{1} << 16;
constexpr size_t BytesPerRemembered = 512;
}  // namespace

MatchRecorder::MatchRecorder(ByteSource& original, ByteSource& newFile, size_t rememberedLimit)
    : m_original(original),
      m_new(newFile),
      m_rememberedLimit(rememberedLimit > 0 ? rememberedLimit
                                            : RememberedAtLeast + (static_cast<size_t>(original.StatedLength()) +
                                                                   static_cast<size_t>(newFile.StatedLength())) /
                                                                      BytesPerRemembered) {}

void MatchRecorder::ForgetWhenFull() {
    if (m_reach.size() + m_selfRuns.size() + m_stretches.size() < m_rememberedLimit) return;
    // Emptied by swapping, so that no map holds memory of the pool it gives back.
    decltype(m_reach)(&m_nodes).swap(m_reach);
    decltype(m_selfRuns)(&m_nodes).swap(m_selfRuns);
    decltype(m_stretches)(&m_nodes).swap(m_stretches);
    m_nodes.release();
}

// Probes come mostly in rising order: the search starts where the last one
// ended, and checks that the place found is the place.
std::vector<MatchRecorder::Match>::const_iterator MatchRecorder::StartingAfter(LONG newOffset) const {
    size_t i = std::min(m_hint, m_list.size());
    if (i == 0 || m_list[i - 1].newOffset <= newOffset) {
        for (int step = 0; step < 4 && i < m_list.size() && m_list[i].newOffset <= newOffset; ++step) ++i;
        if (i == m_list.size() || m_list[i].newOffset > newOffset) {
            m_hint = i;
            return m_list.begin() + static_cast<std::ptrdiff_t>(i);
        }
    }
    const auto it = std::upper_bound(m_list.begin(), m_list.end(), newOffset,
                                     [](LONG n, const Match& m) { return n < m.newOffset; });
    m_hint = static_cast<size_t>(it - m_list.begin());
    return it;
}

bool MatchRecorder::OnKnownDiagonal(LONG delta, LONG newOffset) const {
    // No match lies within another, so the matches that reach the probe (start
    // at or before it, end at or after it) lie together, just before the
    // first match starting after it.
    auto it = StartingAfter(newOffset);
    while (it != m_list.begin()) {
        --it;
        if (it->End() < newOffset) return false;
        if (DiagonalOf(it->originalOffset, it->newOffset) == delta) return true;
    }
    return false;
}

bool MatchRecorder::CoveringDiagonal(LONG first, LONG last, LONG& delta) const {
    // The last match starting at or before first reaches furthest.
    auto it = StartingAfter(first);
    if (it == m_list.begin() || std::prev(it)->End() < last) return false;
    --it;
    delta = DiagonalOf(it->originalOffset, it->newOffset);
    return true;
}

void MatchRecorder::Record(LONG originalOffset, LONG newOffset, LONG length, Extension* extended) {
    if (OnKnownDiagonal(DiagonalOf(originalOffset, newOffset), newOffset)) return;
    Extend(originalOffset, newOffset, length);
    if (extended) *extended = Extension{originalOffset, newOffset, length};
    Insert(originalOffset, newOffset, length);
}

void MatchRecorder::Record(LONG originalOffset, LONG newOffset, const Extension& extended) {
    if (OnKnownDiagonal(DiagonalOf(originalOffset, newOffset), newOffset)) return;
    Insert(extended.originalOffset, extended.newOffset, extended.length);
}

void MatchRecorder::Insert(LONG originalOffset, LONG newOffset, LONG length) {
    if (length < MinMatchLength) return;
    const LONG end = newOffset + length;
    // Only the last match starting at or before the candidate can contain it.
    // Starts are distinct: at most one match starts at the candidate's.
    const auto last = StartingAfter(newOffset);
    if (last != m_list.begin() && std::prev(last)->End() >= end) return;
    auto at = m_list.begin() + (last - m_list.cbegin());
    if (at != m_list.begin() && std::prev(at)->newOffset == newOffset) --at;
    // The matches within the candidate lie together from its start on.
    auto stop = at;
    while (stop != m_list.end() && stop->End() <= end) ++stop;
    at = m_list.erase(at, stop);
    m_list.insert(at, Match{newOffset, length, static_cast<DWORD>(originalOffset)});
}

const std::vector<MatchRecorder::Match>& MatchRecorder::Trim() {
    size_t kept = 0;
    for (size_t i = 0; i < m_list.size(); ++i) {
        Match m = m_list[i];
        // Clipped against the successor it has now, even if that one is dropped next.
        if (i + 1 < m_list.size()) m.length = std::min(m.length, m_list[i + 1].newOffset - m.newOffset);
        if (m.length >= MinMatchLength) m_list[kept++] = m;
    }
    m_list.resize(kept);
    return m_list;
}

void MatchRecorder::Extend(LONG& originalOffset, LONG& newOffset, LONG& length) {
    // The stretch of equal bytes on the diagonal, whatever was known to agree.
    // Bytes agree on a diagonal in whole stretches: a place inside one found
    // before lies in the same, which both directions reached the end of.
    ForgetWhenFull();
    const LONG delta = DiagonalOf(originalOffset, newOffset);
    const auto known = m_stretches.find(delta);
    if (known != m_stretches.end() && known->second.first <= originalOffset && originalOffset <= known->second.end) {
        length = known->second.end - known->second.first;
        newOffset -= originalOffset - known->second.first;
        originalOffset = known->second.first;
        return;
    }
    const LONG forward = Forward(originalOffset, newOffset);
    const LONG backward = AgreeBackward(m_original, originalOffset, m_new, newOffset);
    originalOffset -= backward;
    newOffset -= backward;
    length = backward + forward;
    // Short stretches cost little to compare again and are not kept.
    if (length >= RememberedReach) m_stretches[delta] = Stretch{originalOffset, originalOffset + length};
}

// How far the original from first agrees with itself from first + shift on,
// compared up to needed bytes (or to where it stops, when that comes first).
LONG MatchRecorder::SelfForward(LONG first, LONG shift, LONG needed) {
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<DWORD>(first)) << 32) | static_cast<DWORD>(shift);
    SelfRun& run = m_selfRuns[key];
    if (run.complete || run.length >= needed) return run.length;
    const BYTE* data = m_original.Data();
    const LONG size = m_original.Size();
    const LONG limit = std::min<LONG>(needed, size - first - shift);
    const LONG equal = EqualPrefix(data + first + run.length, data + first + shift + run.length,
                                   std::max<LONG>(limit - run.length, 0));
    run.length += equal;
    run.complete = run.length < needed;
    return run.length;
}

LONG MatchRecorder::Forward(LONG originalOffset, LONG newOffset) {
    // An earlier long extension from the same node that covers this start
    // tells the new bytes by the original's own: only the original's agreement
    // with itself remains to be found, and that is remembered.
    auto known = m_reach.find(originalOffset);
    LONG length = -1;
    if (known != m_reach.end()) {
        const Reach r = known->second;
        const LONG shift = newOffset - r.newOffset;
        const LONG left = r.length - shift;  // new[newOffset + j] = original[o + shift + j] for j < left
        if (shift > 0 && left >= RememberedReach) {
            const LONG self = SelfForward(originalOffset, shift, left + 1);
            length = self < left   ? self
                     : self > left ? left
                                   : AgreeForward(m_original, originalOffset, m_new, newOffset, left);
        }
    }
    if (length < 0) length = AgreeForward(m_original, originalOffset, m_new, newOffset);
    // Short stretches cost little to compare again and are not kept.
    // Of two reaches to the same end the later start is kept: the starts of
    // repeated records then lie one record apart, and so do their shifts.
    if (length >= RememberedReach &&
        (known == m_reach.end() || newOffset + length >= known->second.newOffset + known->second.length))
        m_reach[originalOffset] = Reach{newOffset, length};
    return length;
}

}  // namespace RorEdar
