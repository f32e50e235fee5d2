#pragma once
// Sorting ranges on the threads of a task queue: by splitting around a
// sampled median, or, for a range that comes in few runs in order or in
// reverse, by turning and merging the runs.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/threads/parallel_tasks.h"

// Sorts [from, to) by less, a total order: a large range is split around the
// median of a sample, and the two sides are sorted as tasks of their own. A
// split that comes out lopsided leaves the range to one sort.
template <class It, class Less>
void SortSplitting(It from, It to, std::size_t alone, Less less, CTaskQueue& queue) {
    const auto count = static_cast<std::size_t>(to - from);
    if (count < std::max<std::size_t>(alone, 64)) {
        std::sort(from, to, less);
        return;
    }
    constexpr std::size_t Samples = 63;
    std::vector<typename std::iterator_traits<It>::value_type> sample;
    sample.reserve(Samples);
    for (std::size_t k = 0; k < Samples; ++k)
        sample.push_back(*(from + static_cast<std::ptrdiff_t>(k * count / Samples)));
    std::nth_element(sample.begin(), sample.begin() + Samples / 2, sample.end(), less);
    const auto pivot = sample[Samples / 2];
    const It below = std::partition(from, to, [&](const auto& x) { return less(x, pivot); });
    // Of those not below, the pivot alone is not above it.
    std::iter_swap(below, std::find_if(below, to, [&](const auto& x) { return !less(pivot, x); }));
    if (std::min(below - from, to - below) < static_cast<std::ptrdiff_t>(count / 16)) {
        std::sort(from, to, less);
        return;
    }
    queue.Add([=](CTaskQueue& q) { SortSplitting(from, below, alone, less, q); });
    queue.Add([=](CTaskQueue& q) { SortSplitting(below + 1, to, alone, less, q); });
}

// SortSplitting as a run of its own, for a range that one task works on; a
// small one is sorted at once, without the run.
template <class It, class Less>
void SortOnThreads(It from, It to, std::size_t alone, Less less) {
    if (static_cast<std::size_t>(to - from) < std::max<std::size_t>(alone, 64)) {
        std::sort(from, to, less);
        return;
    }
    CTaskQueue sorting;
    SortSplitting(from, to, alone, less, sorting);
    sorting.Run(WorkersFor(static_cast<std::size_t>(to - from), std::max<std::size_t>(alone, 1)));
}

// Sorts [from, to) by less, a total order, when it comes in few runs in
// order or in reverse (in repetitive data, the entries of a stretch that are
// in step all part from each other at its end, the same way round): the
// runs are turned where needed and merged, at a comparison or two per entry
// and merge. Returns false, having moved nothing, when the runs are more than
// one per MinRun entries. The entries are compared with the ones before them
// through each(count, compare), which may call compare(k) for the k below
// count on several threads; a look at the start first spares that where the
// runs are short.
template <class It, class Less, class Each>
bool SortRuns(It from, It to, Less less, Each each) {
    constexpr std::ptrdiff_t MinRun = 64;
    constexpr std::ptrdiff_t Look = 16 * MinRun;
    const std::ptrdiff_t count = to - from;
    std::vector<std::pair<It, bool>> runs;  // each one's start, and whether it is in reverse
    // Whether the first n entries come in few runs, listed when asked.
    auto fewRuns = [&](std::ptrdiff_t n, auto descends, bool list) {
        const std::ptrdiff_t most = n / MinRun + 1;
        std::ptrdiff_t found = 0;
        for (std::ptrdiff_t i = 0; i < n;) {
            std::ptrdiff_t j = i + 1;
            const bool reverse = j < n && descends(j);
            while (j < n && descends(j) == reverse) ++j;
            if (found++ == most) return false;
            if (list) runs.emplace_back(from + i, reverse);
            i = j;
        }
        return true;
    };
    auto descendsAt = [&](std::ptrdiff_t k) { return less(*(from + k), *(from + k - 1)); };
    if (count <= Look) {
        if (!fewRuns(count, descendsAt, true)) return false;
    } else {
        if (!fewRuns(Look, descendsAt, false)) return false;
        std::vector<unsigned char> descends(static_cast<std::size_t>(count));
        each(static_cast<std::size_t>(count),
             [&](std::size_t k) { descends[k] = k > 0 && descendsAt(static_cast<std::ptrdiff_t>(k)); });
        if (!fewRuns(
                count, [&](std::ptrdiff_t k) { return descends[static_cast<std::size_t>(k)] != 0; }, true))
            return false;
    }
    std::vector<It> bounds;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (runs[r].second) std::reverse(runs[r].first, r + 1 < runs.size() ? runs[r + 1].first : to);
        bounds.push_back(runs[r].first);
    }
    bounds.push_back(to);
    while (bounds.size() > 2) {
        std::vector<It> merged;
        std::size_t r = 0;
        for (; r + 2 < bounds.size(); r += 2) {
            std::inplace_merge(bounds[r], bounds[r + 1], bounds[r + 2], less);
            merged.push_back(bounds[r]);
        }
        for (; r < bounds.size(); ++r) merged.push_back(bounds[r]);
        bounds.swap(merged);
    }
    return true;
}
