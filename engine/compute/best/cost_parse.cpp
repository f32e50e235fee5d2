#include "engine/compute/best/cost_parse.h"

#include <algorithm>

#include "engine/compute/best/classic_cost.h"

namespace RorEdar {
namespace {
// A copy at least this long is taken without looking one byte further.
constexpr LONG LongEnough = 48;
// A joining parse that has not met the one taken apart this far into the
// stretch takes it over at the next place where both end a copy.
constexpr LONG JoinReach = 4096;

struct Candidate {
    LONG offset = 0;
    LONG length = 0;
    LONG cost = 0;
};

class CStretchParser {
public:
    CStretchParser(const CSuffixMatcher& matcher, const BYTE* data, LONG begin, LONG end, const ParseState& before,
                   std::vector<Operation>& operations)
        : m_matcher(matcher),
          m_data(data),
          m_end(end),
          m_literalStart(begin),
          m_state(before),
          m_operations(operations) {}

    // Parses from the start; after each copy, stop(position, diagonal)
    // may end the parse, which then returns where it stopped (m_end when it ran through).
    template <class Stop>
    LONG Run(LONG at, const Stop& stop) {
        while (at < m_end) {
            Candidate copy = Find(at);
            if (Saving(copy, at) <= 0) {
                ++at;
                continue;
            }
            // One literal more pays when the copy after it saves more.
            while (copy.length < LongEnough && at + 1 < m_end) {
                const Candidate later = Find(at + 1);
                if (Saving(later, at + 1) <= Saving(copy, at)) break;
                copy = later;
                ++at;
            }
            const LONG back = m_matcher.AgreeBefore(copy.offset, m_data + at, at - m_literalStart);
            at -= back;
            copy.offset -= back;
            copy.length += back;
            FlushLiterals(at);
            m_operations.push_back({Operation::Copy, at, copy.length, copy.offset});
            m_state.diagonal = static_cast<long long>(copy.offset) - at;
            m_state.literalsOpen = false;
            at += copy.length;
            m_literalStart = at;
            if (stop(at, m_state.diagonal)) return at;
        }
        FlushLiterals(m_end);
        return m_end;
    }

    const ParseState& State() const { return m_state; }

private:
    // The longest match at at, or the place on the last copy's diagonal
    // when that saves as much: after a small change the copy mostly goes on
    // there, and a copy that goes on where the last ended joins it.
    Candidate Find(LONG at) const {
        const CSuffixMatcher::Match longest = m_matcher.Longest(m_data + at, m_end - at);
        Candidate best{longest.offset, longest.length, CopyCost(static_cast<DWORD>(longest.offset), longest.length)};
        const long long place = static_cast<long long>(at) + m_state.diagonal;
        if (m_state.diagonal != ParseState::NoDiagonal && place >= 0 && place < m_matcher.Length()) {
            const auto offset = static_cast<LONG>(place);
            const LONG length = m_matcher.AgreeAt(offset, m_data + at, m_end - at);
            // Going on right where the last copy ended (it ended with a
            // stretch before) lengthens that copy instead of adding one.
            const bool lengthens = at == m_literalStart && !m_state.literalsOpen;
            const Candidate diagonal{offset, length, lengthens ? 0 : CopyCost(static_cast<DWORD>(offset), length)};
            if (length > 0 && diagonal.length - diagonal.cost >= best.length - best.cost) best = diagonal;
        }
        return best;
    }

    // Literals open at at: those since the last copy, at least one when the
    // run began in the stretch before.
    LONG OpenRun(LONG at) const { return at - m_literalStart + (m_state.literalsOpen ? 1 : 0); }
    static LONG Heads(LONG literals) { return literals == 0 ? 0 : InsertHeadCost(literals); }

    // The bytes that taking copy at at saves against going on with literals
    // over it: its bytes and the heads that a longer run would need, less the
    // copy and the head of the run it cuts, taken to resume after it.
    LONG Saving(const Candidate& copy, LONG at) const {
        if (copy.length == 0) return 0;
        const LONG run = OpenRun(at);
        return copy.length + Heads(run + copy.length + 1) - Heads(run) - copy.cost - Heads(1);
    }

    void FlushLiterals(LONG upTo) {
        if (upTo <= m_literalStart) return;
        m_operations.push_back({Operation::Insert, m_literalStart, upTo - m_literalStart});
        m_literalStart = upTo;
        m_state.literalsOpen = true;
    }

    const CSuffixMatcher& m_matcher;
    const BYTE* m_data;
    const LONG m_end;
    LONG m_literalStart;
    ParseState m_state;
    std::vector<Operation>& m_operations;
};
}  // namespace

void ParseStretch(const CSuffixMatcher& matcher, const BYTE* newFile, LONG begin, LONG end, StretchParse& parse) {
    parse.begin = begin;
    parse.end = end;
    parse.operations.clear();
    parse.copyEnds.clear();
    CStretchParser parser(matcher, newFile, begin, end, {}, parse.operations);
    parser.Run(begin, [&](LONG at, long long diagonal) {
        parse.copyEnds.push_back({at, diagonal, parse.operations.size()});
        return false;
    });
    parse.after = parser.State();
}

void JoinStretch(const CSuffixMatcher& matcher, const BYTE* newFile, const ParseState& before, StretchParse& parse) {
    if (parse.begin == parse.end) return;
    std::vector<Operation> operations;
    CStretchParser parser(matcher, newFile, parse.begin, parse.end, before, operations);
    std::size_t rest = parse.operations.size();
    bool met = false;
    auto copyEnd = parse.copyEnds.begin();
    parser.Run(parse.begin, [&](LONG at, long long diagonal) {
        copyEnd = std::lower_bound(copyEnd, parse.copyEnds.end(), at,
                                   [](const StretchParse::CopyEnd& c, LONG position) { return c.position < position; });
        if (copyEnd == parse.copyEnds.end() || copyEnd->position != at) return false;
        if (copyEnd->diagonal != diagonal && at - parse.begin < JoinReach) return false;
        rest = copyEnd->next;
        met = true;
        return true;
    });
    if (!met) {
        parse.after = parser.State();
        parse.operations.swap(operations);
        return;
    }
    // Once met on the same diagonal, the parse would go on as the one taken
    // apart; elsewhere that one's rest stands as it is. Without a copy in the
    // rest, the last diagonal is the joining parse's.
    const auto tail = parse.operations.begin() + static_cast<std::ptrdiff_t>(rest);
    if (std::none_of(tail, parse.operations.end(), [](const Operation& o) { return o.IsCopy(); }))
        parse.after = {parser.State().diagonal, tail != parse.operations.end()};
    operations.insert(operations.end(), parse.operations.begin() + static_cast<std::ptrdiff_t>(rest),
                      parse.operations.end());
    parse.operations.swap(operations);
}

}  // namespace RorEdar
