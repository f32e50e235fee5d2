#include "engine/compute/index/repeats.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

namespace RorEdar {

namespace {
// Agreements this long are looked at for a period; shorter ones are cheap to
// compare, and the periods looked for are at most half of it.
constexpr LONG Window = 4096;
// Stretches that hold one place overlap little; a few starts back suffice.
constexpr int Lookback = 4;

// The smallest period of the window's bytes from pos on, or 0 when it is
// more than half the window: the bytes then do not repeat within it.
LONG PeriodAt(ByteSource& source, LONG pos) {
    std::array<BYTE, Window> bytes;
    LONG got = 0;
    while (got < Window) {
        LONG available;
        const BYTE* p = source.Span(pos + got, available);
        if (available == 0) return 0;
        const LONG k = std::min(available, Window - got);
        std::copy(p, p + k, bytes.begin() + got);
        got += k;
    }
    // The longest proper border of the window, as string matching finds it.
    std::array<std::uint16_t, Window> border;
    border[0] = 0;
    for (LONG i = 1; i < Window; ++i) {
        LONG k = border[static_cast<size_t>(i - 1)];
        while (k > 0 && bytes[static_cast<size_t>(i)] != bytes[static_cast<size_t>(k)])
            k = border[static_cast<size_t>(k - 1)];
        if (bytes[static_cast<size_t>(i)] == bytes[static_cast<size_t>(k)]) ++k;
        border[static_cast<size_t>(i)] = static_cast<std::uint16_t>(k);
    }
    const LONG period = Window - border[Window - 1];
    return period <= Window / 2 ? period : 0;
}

// Two places of two stretches found in step last by this thread. A stretch's
// period is the smallest of its bytes, so no two places of it a period apart
// hold the same bytes: other places are in step where their distances from
// these differ by a multiple of the period.
struct StepPair {
    std::uint64_t tableA = 0;  // 0: none
    std::uint64_t tableB = 0;
    LONG firstA = 0;
    LONG firstB = 0;
    LONG x = 0;
    LONG y = 0;
};
thread_local StepPair lastInStep;

// Whether x in stretch sa and y in stretch sb, of the same period, are in step.
bool InStepAcross(Repeats& as, const Repeats::Stretch& sa, LONG x, Repeats& bs, const Repeats::Stretch& sb, LONG y,
                  int delimiter) {
    StepPair& known = lastInStep;
    if (known.tableA == as.Serial() && known.tableB == bs.Serial() && known.firstA == sa.first &&
        known.firstB == sb.first)
        return ((static_cast<std::int64_t>(x) - known.x) - (static_cast<std::int64_t>(y) - known.y)) % sa.period == 0;
    LONG common;
    if (CompareSegmentsAt(as.Source(), x, bs.Source(), y, delimiter, common, 0, sa.period) != Undecided) return false;
    known = StepPair{as.Serial(), bs.Serial(), sa.first, sb.first, x, y};
    return true;
}

// From at on, what the stretches given tell: where the segments at a and b,
// each in a stretch of the same period and in step, stop agreeing.
LONG Skip(Repeats& as, LONG a, const Repeats::Stretch* sa, int na, Repeats& bs, LONG b, const Repeats::Stretch* sb,
          int nb, int delimiter, LONG at) {
    for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
            const LONG period = sa[i].period;
            if (sb[j].period != period) continue;
            const bool sameStretch = &as == &bs && sa[i].first == sb[j].first;
            const bool inStep =
                sameStretch ? (b - a) % period == 0 : InStepAcross(as, sa[i], a + at, bs, sb[j], b + at, delimiter);
            // Stretches hold no delimiter: the first period holds every byte value of one.
            if (inStep) return at + std::min(sa[i].end - (a + at), sb[j].end - (b + at));
        }
    }
    return at;
}

// The same from the stretches known: those this thread met last first,
// without taking the table's lock.
LONG InStep(Repeats& as, LONG a, Repeats& bs, LONG b, int delimiter, LONG at) {
    Repeats::Stretch sa[Lookback];
    Repeats::Stretch sb[Lookback];
    if (as.Recent(a + at, sa[0]) && bs.Recent(b + at, sb[0])) {
        const LONG skipped = Skip(as, a, sa, 1, bs, b, sb, 1, delimiter, at);
        if (skipped > at) return skipped;
    }
    const int na = as.Holding(a + at, sa, Lookback);
    if (na == 0) return at;
    const int nb = bs.Holding(b + at, sb, Lookback);
    return Skip(as, a, sa, na, bs, b, sb, nb, delimiter, at);
}

// The stretch each thread met last in the two tables it used last.
struct RecentStretch {
    std::uint64_t table = 0;  // 0: none
    Repeats::Stretch stretch{};
};
thread_local RecentStretch recent[2];

std::atomic<std::uint64_t> tablesMade{0};
}  // namespace

Repeats::Repeats(ByteSource& source) : m_source(source), m_serial(++tablesMade) {}

int Repeats::Holding(LONG pos, Stretch* found, int count) const {
    if (m_empty.load(std::memory_order_acquire)) return 0;
    int n = 0;
    {
        std::shared_lock lock(m_lock);
        auto it = m_stretches.upper_bound(pos);
        for (int step = 0; step < Lookback && it != m_stretches.begin() && n < count; ++step) {
            --it;
            const Stretch& s = it->second;
            if (pos + s.period <= s.end) found[n++] = s;
        }
    }
    if (n > 0) {
        // This table's goes first; the other table's, if any, second.
        if (recent[0].table != m_serial) recent[1] = recent[0];
        recent[0] = RecentStretch{m_serial, found[0]};
    }
    return n;
}

bool Repeats::Recent(LONG pos, Stretch& found) const {
    for (const RecentStretch& r : recent) {
        if (r.table == m_serial && r.stretch.first <= pos && pos + r.stretch.period <= r.stretch.end) {
            found = r.stretch;
            return true;
        }
    }
    return false;
}

void Repeats::Learn(LONG pos, LONG period) {
    Stretch known[Lookback];
    const int n = Holding(pos, known, Lookback);
    for (int i = 0; i < n; ++i)
        if (known[i].period == period) return;
    // Checked byte by byte: every byte equals the one a period later.
    const LONG before = AgreeBackward(m_source, pos, m_source, pos + period);
    const LONG after = AgreeForward(m_source, pos, m_source, pos + period);
    if (after < period) return;
    const Stretch s{pos - before, pos + period + after, period};
    std::unique_lock lock(m_lock);
    m_stretches.emplace(s.first, s);
    m_empty.store(false, std::memory_order_release);
}

int CompareLongAgreement(Repeats& as, LONG a, Repeats& bs, LONG b, int delimiter, LONG& common, LONG known) {
    common = InStep(as, a, bs, b, delimiter, known);
    // Long agreements are looked at for a period, at growing distances, so
    // that bytes that do not repeat cost little more than comparing them.
    for (LONG span = Window;;) {
        const LONG limit = common + std::min(span, 0x7FFFFFFF - common);
        const int order = CompareSegmentsAt(as.Source(), a, bs.Source(), b, delimiter, common, common, limit);
        if (order != Undecided) return order;
        const LONG at = common - Window;
        const LONG period = PeriodAt(as.Source(), a + at);
        if (period > 0) {
            as.Learn(a + at, period);
            bs.Learn(b + at, period);
            const LONG skipped = InStep(as, a, bs, b, delimiter, at);
            if (skipped > common) {
                common = skipped;
                continue;
            }
        }
        span = std::min<LONG>(span, 1 << 29) * 2;
    }
}

}  // namespace RorEdar
