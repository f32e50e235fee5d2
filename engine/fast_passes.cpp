#include "engine/fast_passes.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>

#include "engine/format.h"
#include "engine/parallel_tasks.h"
#include "engine/segment_scan.h"

namespace RorEdar {
namespace {
class IndexBuilder : public DADRorEdarCalculator::SegmentVisitor {
public:
    explicit IndexBuilder(CSegmentIndex& index) : m_index(index) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { m_index.Enter(offset); }
    void EndSegment(SegmentNode* node, LONG) override { m_index.Enter(node->offset); }

private:
    CSegmentIndex& m_index;
    SegmentNode m_scratch;
};

// A place of the new file that pass 3 looks up, a run or a whole segment,
// and what the search found. The search does not depend on the matches
// recorded before, so the places of a window are searched on several threads
// ahead of the recording.
struct Probe {
    LONG offset;  // the run's, or the segment's start
    LONG length;  // the segment's bytes before its end, or RunProbe
    LONG found;   // the node's offset, -1 for none, or NotSearched
    LONG common;
};
constexpr LONG RunProbe = -1;
constexpr LONG NotSearched = -2;

void Search(const CSegmentIndex& index, CRepeats& repeats, Probe& p) {
    p.found = p.length == RunProbe ? index.FindLongestPrefix(repeats, p.offset, p.common)
                                   : index.FindSegment(repeats, p.offset, p.length, p.common);
}

// Whether RecordMatch would drop a place unseen, given the matches recorded.
class CopyCheck {
public:
    CopyCheck(const CSegmentIndex& index, const CMatchRecorder& recorder) : m_index(index), m_recorder(recorder) {}
    bool Passes(const Probe& p) {
        return p.length == RunProbe ? RunOnRecordedCopy(p.offset) : OnRecordedCopy(p.offset, p.length);
    }

private:
    // A segment that lies with its delimiter inside a recorded match, where
    // the original holds the same bytes as a segment no other extends, is
    // found there, on the match's own diagonal.
    bool OnRecordedCopy(LONG probe, LONG length) const {
        LONG delta;
        if (length == 0 || !m_recorder.CoveringDiagonal(probe, probe + length + 1, delta)) return false;
        return m_index.IsAloneAt(static_cast<LONG>(static_cast<DWORD>(probe) + static_cast<DWORD>(delta)));
    }

    // The same for a run, whose segment's end the scan has not reached yet:
    // the original tells where it lies.
    bool RunOnRecordedCopy(LONG probe) {
        LONG delta;
        if (!m_recorder.CoveringDiagonal(probe, probe + 1, delta)) return false;
        const LONG there = static_cast<LONG>(static_cast<DWORD>(probe) + static_cast<DWORD>(delta));
        if (!m_index.IsAloneAt(there)) return false;
        const LONG length = m_index.ContentLength(there, m_ends);
        return m_recorder.CoveringDiagonal(probe, probe + length + 1, delta) &&
               static_cast<LONG>(static_cast<DWORD>(probe) + static_cast<DWORD>(delta)) == there;
    }

    const CSegmentIndex& m_index;
    const CMatchRecorder& m_recorder;
    CSegmentIndex::EndCache m_ends;
};

// Lists the places of a part of the window and searches those that the part's
// own matches do not pass over: most places that pass 3 passes over lie on a
// copy found just before, in the same part.
class PartSearcher : public DADRorEdarCalculator::SegmentVisitor {
public:
    PartSearcher(const CSegmentIndex& index, CByteSource& original, CRepeats& window, std::vector<Probe>& probes)
        : m_index(index), m_window(window), m_recorder(original, window.Source()), m_check(index, m_recorder),
          m_probes(probes) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { Take(Probe{offset, RunProbe, NotSearched, 0}); }
    // consumed counts the segment's end too: its delimiter, or the read that found the end.
    void EndSegment(SegmentNode* node, LONG consumed) override {
        Take(Probe{node->offset, consumed - 1, NotSearched, 0});
    }

private:
    void Take(Probe p) {
        if (!m_check.Passes(p)) {
            Search(m_index, m_window, p);
            if (p.found >= 0) m_recorder.Record(p.found, p.offset, p.common);
        }
        m_probes.push_back(p);
    }

    const CSegmentIndex& m_index;
    CRepeats& m_window;
    CMatchRecorder m_recorder;
    CopyCheck m_check;
    std::vector<Probe>& m_probes;
    SegmentNode m_scratch;
};

// Records what the searches found, place by place in file order, as pass 3
// does, with its progress reports at segment starts. A place the part passed
// over but the whole file's matches do not is searched here.
class MatchReplay {
public:
    MatchReplay(const CSegmentIndex& index, CMatchRecorder& recorder, const ProgressReport& progress)
        : m_index(index), m_recorder(recorder), m_check(index, recorder), m_progress(progress) {}

    void Take(std::vector<Probe>& probes, CRepeats& window) {
        for (Probe& p : probes) {
            if (p.length == RunProbe) {
                AtSegment(m_nextSegment);
            } else {
                AtSegment(p.offset);
                m_nextSegment = p.offset + p.length + 1;
            }
            if (m_check.Passes(p)) continue;
            if (p.found == NotSearched) Search(m_index, window, p);
            if (p.found >= 0) m_recorder.Record(p.found, p.offset, p.common);
        }
    }

private:
    // Called for every place; the places of one segment report once at most.
    void AtSegment(LONG start) {
        if (start - m_lastReported > SegmentProgressStep) {
            m_progress(start);
            m_lastReported = start;
        }
    }

    const CSegmentIndex& m_index;
    CMatchRecorder& m_recorder;
    CopyCheck m_check;
    const ProgressReport& m_progress;
    LONG m_nextSegment = 0;  // where the segment after the last whole one starts
    LONG m_lastReported = 0;
};

// A stretch of the new file held in memory, ending after a delimiter or at
// the end of the data, and its places once searched.
struct Window {
    LONG first;
    LONG end;
    bool last;  // reaches the end of the data
    std::unique_ptr<CByteSource> bytes;
    std::unique_ptr<CRepeats> repeats;
    std::vector<std::vector<Probe>> parts;  // in file order
    DWORD sum = 0;
};

std::unique_ptr<Window> ReadWindow(CByteSource& file, LONG first, int delimiter, LONG windowBytes) {
    LargeArray<BYTE> bytes;
    LONG got = 0;
    // A segment longer than the window makes it grow to hold the segment.
    for (LONG size = windowBytes;; size = static_cast<LONG>(std::min<long long>(2LL * size, MaxFileLength))) {
        bytes.resize(static_cast<size_t>(size));
        got += file.ReadInto(first + got, bytes.data() + got, size - got);
        bool last = got < size;
        LONG keep = got;
        if (!last) {
            if (const void* end = memrchr(bytes.data(), delimiter, static_cast<size_t>(got)))
                keep = static_cast<LONG>(static_cast<const BYTE*>(end) - bytes.data()) + 1;
            else if (size < MaxFileLength)
                continue;
            else
                last = true;
        }
        bytes.resize(static_cast<size_t>(keep));
        auto window = std::make_unique<Window>(Window{first, first + keep, last, nullptr, nullptr, {}});
        window->bytes = std::make_unique<CByteSource>(first, std::move(bytes));
        window->repeats = std::make_unique<CRepeats>(*window->bytes);
        return window;
    }
}

// Segment starts that cut [first, end) into parts of about spacing bytes or more.
std::vector<LONG> PartStarts(CByteSource& bytes, LONG first, LONG end, LONG spacing, int delimiter) {
    std::vector<LONG> starts{first};
    for (LONG at = first + spacing; at < end;) {
        LONG available;
        const BYTE* p = bytes.Span(at, available);
        const void* found = std::memchr(p, delimiter, static_cast<size_t>(std::min(available, end - at)));
        if (!found) break;
        const LONG cut = at + static_cast<LONG>(static_cast<const BYTE*>(found) - p) + 1;
        if (cut >= end) break;
        starts.push_back(cut);
        at = cut + spacing;
    }
    return starts;
}

constexpr unsigned PartsPerWorker = 4;

// Lists and searches the places of a window, its parts on several threads.
void SearchWindow(Window& window, const CSegmentIndex& index, CByteSource& original, int delimiter,
                  LONG partBytes) {
    const LONG length = window.end - window.first;
    const unsigned workers = WorkersFor(static_cast<size_t>(length) / 32);
    const LONG spacing = std::max(partBytes, length / static_cast<LONG>(workers * PartsPerWorker));
    const std::vector<LONG> starts = PartStarts(*window.bytes, window.first, window.end, spacing, delimiter);
    window.parts.resize(starts.size());
    std::vector<DWORD> sums(starts.size(), 0);
    CTaskQueue searches;
    for (size_t i = 0; i < starts.size(); ++i) {
        const LONG until = i + 1 < starts.size() ? starts[i + 1] : window.last ? ToTheEnd : window.end;
        searches.Add([&, i, until](CTaskQueue&) {
            PartSearcher searcher(index, original, *window.repeats, window.parts[i]);
            DWORD partSum = 0;  // not in sums while adding: the threads would share its cache line
            ScanSegmentsOf(*window.bytes, delimiter, partSum, searcher, [](LONG) {}, starts[i], until);
            sums[i] = partSum;
        });
    }
    searches.Run(workers);
    for (DWORD partSum : sums) window.sum += partSum;
}
}  // namespace

void IndexSegments(CByteSource& original, int delimiter, DWORD& sum, CSegmentIndex& index,
                   const ProgressReport& progress) {
    IndexBuilder builder(index);
    ScanSegmentsOf(original, delimiter, sum, builder, progress);
    index.Finish();
}

std::vector<CMatchRecorder::Match> MatchSegments(const CSegmentIndex& index, CByteSource& original,
                                                 CByteSource& newFile, int delimiter, DWORD& sum,
                                                 const ProgressReport& progress, const MatchSplit& split) {
    CMatchRecorder recorder(original, newFile);
    MatchReplay replay(index, recorder, progress);
    std::unique_ptr<Window> window = ReadWindow(newFile, 0, delimiter, split.windowBytes);
    SearchWindow(*window, index, original, delimiter, split.partBytes);
    // The next window is searched while this one's places are recorded; the
    // file is read on this thread only.
    while (window) {
        std::unique_ptr<Window> next =
            window->last ? nullptr : ReadWindow(newFile, window->end, delimiter, split.windowBytes);
        const auto search = [&] { SearchWindow(*next, index, original, delimiter, split.partBytes); };
        std::future<void> searching;
        try {
            if (next) searching = std::async(std::launch::async, search);
        } catch (const std::system_error&) {
            // no thread to spare: searched after the recording
        }
        sum += window->sum;
        for (std::vector<Probe>& part : window->parts) replay.Take(part, *window->repeats);
        if (searching.valid()) searching.get();
        else if (next) search();
        window = std::move(next);
    }
    return recorder.Trim();
}

}  // namespace RorEdar
