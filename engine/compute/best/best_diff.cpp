// Computing a patch with the suffix matcher and the cost parse: the same
// signature, totals and classic operation stream as ComputeDiff writes, with
// other, fewer bytes of operations.
#include "engine/compute/best/best_diff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/compute/best/classic_writer.h"
#include "engine/compute/best/cost_parse.h"
#include "engine/compute/suffix_matcher.h"
#include "engine/format/phase.h"
#include "platform/threads/parallel_tasks.h"

namespace RorEdar {
namespace {
// The new file is parsed in stretches of this many bytes, each on its own on
// several threads, then joined in order to what came before it: the patch
// does not depend on how many threads there are. Progress is reported, and a
// stop asked for, after each batch of stretches: two for each thread, a
// fraction of a second whatever the number of threads.
constexpr LONG StretchBytes = 256 << 10;
std::size_t StretchesPerBatch() { return 2 * std::size_t{WorkersFor(SIZE_MAX, 1)}; }
}  // namespace

void WriteBestOperations(ByteSource& original, LONG originalLength, const BYTE* data, LONG size, CFile* patch,
                         const PhaseReport& phases) {
    phases.begin(Phase::BestSorting, originalLength);
    bool stopped = false;
    const CSuffixMatcher matcher(original, originalLength, [&] { stopped = stopped || !phases.progress(0); });
    stopped = stopped || !phases.progress(originalLength);
    phases.finish();

    phases.begin(Phase::BestMatching, size);
    CClassicWriter writer(patch, data);
    const std::size_t perBatch = StretchesPerBatch();
    std::vector<StretchParse> parsed(perBatch);
    ParseState before;
    for (LONG batch = 0; batch < size;) {
        // Once stopped, the rest goes as literals: the patch stays whole.
        if (stopped) {
            writer.Add({Operation::Insert, batch, size - batch});
            break;
        }
        const LONG batchEnd = static_cast<LONG>(
            std::min<long long>(size, batch + static_cast<long long>(StretchBytes) * static_cast<long long>(perBatch)));
        const auto stretches = static_cast<std::size_t>((batchEnd - batch + StretchBytes - 1) / StretchBytes);
        // Each stretch joins the one before it as soon as both are parsed.
        ForEachPieceInOrder(
            stretches, WorkersFor(stretches, 1),
            [&](std::size_t k) {
                const LONG begin = batch + static_cast<LONG>(k) * StretchBytes;
                const LONG end = batchEnd - begin > StretchBytes ? begin + StretchBytes : batchEnd;
                ParseStretch(matcher, data, begin, end, parsed[k]);
            },
            [&](std::size_t k) {
                if (parsed[k].begin > 0) JoinStretch(matcher, data, before, parsed[k]);
                before = parsed[k].after;
                for (const Operation& operation : parsed[k].operations) writer.Add(operation);
            });
        batch = batchEnd;
        if (!phases.progress(batch)) stopped = true;
    }
    writer.Finish();
    phases.finish();
}

}  // namespace RorEdar
