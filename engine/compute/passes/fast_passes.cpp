#include "engine/compute/passes/fast_passes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "platform/memory/first_touch.h"
#include "engine/format/format.h"
#include "platform/threads/parallel_tasks.h"
#include "engine/compute/segment_scan.h"

namespace RorEdar {
namespace {
// The progress reports of a scan at segment starts, from the places it found
// taken in file order.
class SegmentProgress {
public:
    explicit SegmentProgress(const ProgressReport& report) : m_report(report) {}
    // A place in the segment after the last whole one.
    void InNextSegment() { At(m_next); }
    // A whole segment: length bytes before its end.
    void Segment(LONG start, LONG length) {
        At(start);
        m_next = start + length + 1;
    }

private:
    // The places of one segment report once at most.
    void At(LONG start) {
        if (start - m_lastReported > SegmentProgressStep) {
            m_report(start);
            m_lastReported = start;
        }
    }

    const ProgressReport& m_report;
    LONG m_next = 0;
    LONG m_lastReported = 0;
};

// The entries of the original, runs and whole segments, prepared ahead of their turn.
using Entry = CSegmentIndex::Prepared;

class EntryLister : public DADRorEdarCalculator::SegmentVisitor {
public:
    EntryLister(const CSegmentIndex& index, std::vector<Entry>& entries) : m_index(index), m_entries(entries) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { m_entries.push_back(m_index.Prepare(offset, m_ends)); }
    void EndSegment(SegmentNode* node, LONG) override { m_entries.push_back(m_index.Prepare(node->offset, m_ends)); }

private:
    const CSegmentIndex& m_index;
    std::vector<Entry>& m_entries;
    CSegmentIndex::EndCache m_ends;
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
    CMatchRecorder::Extension extended;  // what the node was extended to, if it was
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

// Lists the places of a part of a window, to be searched.
class PlaceLister : public DADRorEdarCalculator::SegmentVisitor {
public:
    explicit PlaceLister(std::vector<Probe>& probes) : m_probes(probes) {}
    SegmentNode* BeginSegment(LONG) override { return &m_scratch; }
    void CloseRun(LONG offset, BYTE) override { m_probes.push_back(Probe{offset, RunProbe, NotSearched, 0, {}}); }
    // consumed counts the segment's end too: its delimiter, or the read that found the end.
    void EndSegment(SegmentNode* node, LONG consumed) override {
        m_probes.push_back(Probe{node->offset, consumed - 1, NotSearched, 0, {}});
    }

private:
    std::vector<Probe>& m_probes;
    SegmentNode m_scratch;
};

// Where a window of a file lies: from a segment start to just after a
// delimiter, or to the end of the data.
struct WindowBounds {
    LONG first;
    LONG end;
    bool last;  // reaches the end of the data
};

// Searches a run of places in file order, those that its own matches do not
// pass over: most places that pass 3 passes over lie on a copy found just
// before, so the search ahead of the recording is rarely wasted. The
// extensions its matches found are those of the whole file where they end
// inside the window.
void SearchPlaces(Probe* first, Probe* last, const CSegmentIndex& index, CByteSource& original, CRepeats& window,
                  const WindowBounds& bounds) {
    CMatchRecorder recorder(original, window.Source());
    CopyCheck check(index, recorder);
    for (Probe* p = first; p != last; ++p) {
        if (check.Passes(*p)) continue;
        Search(index, window, *p);
        if (p->found < 0) continue;
        recorder.Record(p->found, p->offset, p->common, &p->extended);
        const CMatchRecorder::Extension& e = p->extended;
        if ((e.newOffset == bounds.first && bounds.first > 0) || (e.newOffset + e.length == bounds.end && !bounds.last))
            p->extended.length = -1;
    }
}

// Records what the searches found, place by place in file order, as pass 3
// does, with its progress reports at segment starts. A place that its run's
// matches passed over but the whole file's matches do not is searched here.
class MatchReplay {
public:
    MatchReplay(const CSegmentIndex& index, CMatchRecorder& recorder, const ProgressReport& progress)
        : m_index(index), m_recorder(recorder), m_check(index, recorder), m_progress(progress) {}

    void Take(std::vector<Probe>& probes, CRepeats& window) {
        for (Probe& p : probes) {
            if (p.length == RunProbe) m_progress.InNextSegment();
            else m_progress.Segment(p.offset, p.length);
            if (m_check.Passes(p)) continue;
            if (p.found == NotSearched) Search(m_index, window, p);
            if (p.found < 0) continue;
            // The run's recorder extended most of the candidates already.
            if (p.extended.length >= 0) m_recorder.Record(p.found, p.offset, p.extended);
            else m_recorder.Record(p.found, p.offset, p.common);
        }
    }

private:
    const CSegmentIndex& m_index;
    CMatchRecorder& m_recorder;
    CopyCheck m_check;
    SegmentProgress m_progress;
};

// What a part of a window gave: its places or entries in file order, and its
// sum. A cache line each, as each is filled on a thread of its own.
template <class Item>
struct alignas(64) PartResult {
    std::vector<Item> items;
    DWORD sum = 0;
};

// Where a part of a window begins: a segment start, or a place inside a
// long segment where a scan resumes.
struct PartStart {
    LONG at;
    LONG segment;  // the start of the segment that holds at
};

// Places that cut [first, end) into parts of about spacing bytes or more:
// after a delimiter, or inside a segment longer than that.
std::vector<PartStart> PartStarts(CByteSource& bytes, LONG first, LONG end, LONG spacing, int delimiter) {
    std::vector<PartStart> starts{{first, first}};
    for (LONG at = first + spacing; at < end;) {
        LONG available;
        const BYTE* p = bytes.Span(at, available);
        const LONG stretch = std::min({available, end - at, spacing});
        if (const void* found = std::memchr(p, delimiter, static_cast<size_t>(stretch))) {
            const LONG cut = at + static_cast<LONG>(static_cast<const BYTE*>(found) - p) + 1;
            if (cut >= end) break;
            starts.push_back({cut, cut});
            at = cut + spacing;
            continue;
        }
        // No delimiter for a while: the segment began after the last one
        // before, or where the part before began. (Windows are held whole.)
        const PartStart& last = starts.back();
        LONG held;
        const BYTE* q = bytes.Span(last.at, held);
        if (held < at - last.at) break;
        const void* previous = memrchr(q, delimiter, static_cast<size_t>(at - last.at));
        const LONG segment = previous ? last.at + static_cast<LONG>(static_cast<const BYTE*>(previous) - q) + 1
                                      : last.segment;
        const LONG stop = at + stretch;
        LONG cut = at;
        while (cut < stop && !ResumesAt(bytes, segment, cut)) ++cut;
        if (cut == stop) {
            at = stop;
            continue;
        }
        starts.push_back({cut, segment});
        at = cut + spacing;
    }
    return starts;
}

constexpr unsigned PartsPerWorker = 4;
// Threads for a window: one per 128 KiB of it, up to one per processor.
unsigned WindowWorkers(const WindowBounds& window) {
    return WorkersFor(static_cast<size_t>(window.end - window.first), size_t{128} << 10);
}

// Scans a window in parts of whole segments on several threads: visit(part)
// gives the visitor that fills a part's result.
template <class Item, class Visit>
std::vector<PartResult<Item>> ScanInParts(CByteSource& bytes, const WindowBounds& window, int delimiter,
                                          LONG partBytes, Visit visit) {
    const LONG length = window.end - window.first;
    const unsigned workers = WindowWorkers(window);
    const LONG spacing = std::max(partBytes, length / static_cast<LONG>(workers * PartsPerWorker));
    const std::vector<PartStart> starts = PartStarts(bytes, window.first, window.end, spacing, delimiter);
    std::vector<PartResult<Item>> parts(starts.size());
    ForEachOnThreads(starts.size(), workers, [&](size_t i) {
        const LONG until = i + 1 < starts.size() ? starts[i + 1].at : window.last ? ToTheEnd : window.end;
        auto visitor = visit(parts[i]);
        DWORD sum = 0;  // not in the result while adding: threads would share its cache line
        ScanSegmentsOf(bytes, delimiter, sum, visitor, [](LONG) {}, starts[i].at, until, starts[i].segment);
        parts[i].sum = sum;
    });
    return parts;
}

// Takes windows in file order while the next one is read (on this thread)
// and prepared beside the taking.
template <class Read, class Prepare, class Take>
void InStep(Read read, Prepare prepare, Take take) {
    auto window = read(0);
    prepare(*window);
    while (window) {
        decltype(window) next = window->bounds.last ? nullptr : read(window->bounds.end);
        CTaskQueue both;
        if (next) both.Add([&](CTaskQueue&) { prepare(*next); });
        both.Add([&](CTaskQueue&) { take(*window); });
        both.Run(2);
        window = std::move(next);
    }
}

// A window of the original, which is held whole.
struct OriginalWindow {
    WindowBounds bounds;
    std::vector<PartResult<Entry>> parts;
};

std::unique_ptr<OriginalWindow> OriginalWindowAt(CByteSource& original, LONG first, int delimiter,
                                                 LONG windowBytes) {
    const BYTE* data = original.Data();
    const LONG size = original.Size();
    if (size - first <= windowBytes) return std::make_unique<OriginalWindow>(OriginalWindow{{first, size, true}, {}});
    const void* cut = memrchr(data + first, delimiter, static_cast<size_t>(windowBytes));
    if (!cut) cut = std::memchr(data + first + windowBytes, delimiter, static_cast<size_t>(size - first - windowBytes));
    const LONG end = cut ? static_cast<LONG>(static_cast<const BYTE*>(cut) - data) + 1 : size;
    return std::make_unique<OriginalWindow>(OriginalWindow{{first, end, end == size}, {}});
}

// A window of the new file, held in memory while its places are searched and recorded.
struct NewWindow {
    WindowBounds bounds;
    std::unique_ptr<CByteSource> bytes;
    std::unique_ptr<CRepeats> repeats;
    std::vector<PartResult<Probe>> parts;
};

// Room for size bytes, those held kept. Fresh pages are first written on
// several threads: the kernel clears them where they are written. Memory
// newly taken has room for reserve bytes, whose pages cost nothing until
// written, so that a window that grows on is not copied again.
void MakeRoom(LargeArray<BYTE>& bytes, size_t size, size_t reserve) {
    const size_t held = bytes.size();
    if (size > bytes.capacity()) {
        LargeArray<BYTE> grown;
        grown.reserve(std::max(size, reserve));
        grown.resize(held);
        TouchPages(grown.data(), held);
        std::copy(bytes.begin(), bytes.end(), grown.begin());
        bytes.swap(grown);
    }
    bytes.resize(size);
    if (size > held) TouchPages(bytes.data() + held, size - held);
}

// The room a window that holds no segment end yet grows to: twice its size,
// or just beyond the rest of the file when that is less, so that a file of
// one long segment is held in no more than its own size.
LONG GrownWindow(LONG size, LONG rest) {
    const LONG doubled = static_cast<LONG>(std::min<long long>(2LL * size, MaxFileLength));
    return rest >= size && rest < doubled ? rest + 1 : doubled;
}

// Reads the window from first on into the pages of spare, a window's that is done with.
std::unique_ptr<NewWindow> ReadWindow(CByteSource& file, LONG first, int delimiter, LONG windowBytes,
                                      LargeArray<BYTE> spare) {
    LargeArray<BYTE> bytes = std::move(spare);
    bytes.clear();
    LONG got = 0;
    const LONG rest = file.StatedLength() - first;
    // A segment longer than the window makes it grow to hold the segment.
    for (LONG size = windowBytes;; size = GrownWindow(size, rest)) {
        // A window that grows takes room up to a few growths on, but not past the rest of the file.
        const long long room = size == windowBytes ? size : std::max<long long>(size, std::min(rest + 1LL, 8LL * size));
        MakeRoom(bytes, static_cast<size_t>(size), static_cast<size_t>(room));
        got += file.ReadAt(first + got, bytes.data() + got, size - got);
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
        auto window = std::make_unique<NewWindow>(NewWindow{{first, first + keep, last}, nullptr, nullptr, {}});
        window->bytes = std::make_unique<CByteSource>(first, std::move(bytes));
        window->repeats = std::make_unique<CRepeats>(*window->bytes);
        return window;
    }
}

// Searches the listed places of a window in runs on several threads: runs
// rather than parts, as a window that is one long segment is one part.
void SearchInRuns(NewWindow& window, const CSegmentIndex& index, CByteSource& original, size_t placesPerRun) {
    size_t places = 0;
    for (const PartResult<Probe>& part : window.parts) places += part.items.size();
    const unsigned workers = WindowWorkers(window.bounds);
    const size_t run = std::max(placesPerRun, places / (workers * PartsPerWorker) + 1);
    CTaskQueue searches;
    for (PartResult<Probe>& part : window.parts) {
        for (size_t at = 0; at < part.items.size(); at += run) {
            Probe* first = part.items.data() + at;
            Probe* last = part.items.data() + std::min(part.items.size(), at + run);
            searches.Add([&, first, last](CTaskQueue&) {
                SearchPlaces(first, last, index, original, *window.repeats, window.bounds);
            });
        }
    }
    searches.Run(workers);
}
}  // namespace

void IndexSegments(CByteSource& original, int delimiter, DWORD& sum, CSegmentIndex& index,
                   const ProgressReport& progress, const ScanSplit& split) {
    SegmentProgress reports(progress);
    InStep([&](LONG first) { return OriginalWindowAt(original, first, delimiter, split.windowBytes); },
           [&](OriginalWindow& window) {
               window.parts = ScanInParts<Entry>(original, window.bounds, delimiter, split.partBytes,
                                                 [&](PartResult<Entry>& part) { return EntryLister(index, part.items); });
           },
           [&](OriginalWindow& window) {
               std::vector<std::span<const Entry>> parts;
               for (const PartResult<Entry>& part : window.parts) {
                   sum += part.sum;
                   for (const Entry& entry : part.items) {
                       if (entry.BeginsSegment())
                           reports.Segment(static_cast<LONG>(entry.offset), static_cast<LONG>(entry.length));
                       else reports.InNextSegment();
                   }
                   parts.emplace_back(part.items);
               }
               index.Enter(parts, split.indexing);
           });
    index.Finish(split.indexing);
}

std::vector<CMatchRecorder::Match> MatchSegments(const CSegmentIndex& index, CByteSource& original,
                                                 CByteSource& newFile, int delimiter, DWORD& sum,
                                                 const ProgressReport& progress, const ScanSplit& split) {
    CMatchRecorder recorder(original, newFile);
    MatchReplay replay(index, recorder, progress);
    LargeArray<BYTE> spare;
    InStep([&](LONG first) { return ReadWindow(newFile, first, delimiter, split.windowBytes, std::move(spare)); },
           [&](NewWindow& window) {
               window.parts = ScanInParts<Probe>(*window.bytes, window.bounds, delimiter, split.partBytes,
                                                 [](PartResult<Probe>& part) { return PlaceLister(part.items); });
               SearchInRuns(window, index, original, split.placesPerRun);
           },
           [&](NewWindow& window) {
               for (PartResult<Probe>& part : window.parts) {
                   sum += part.sum;
                   replay.Take(part.items, *window.repeats);
               }
               spare = window.bytes->Release();
           });
    return recorder.Trim();
}

}  // namespace RorEdar
