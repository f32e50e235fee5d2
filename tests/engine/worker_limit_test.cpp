// The classic forms write the same bytes on any number of threads: the fast
// path's windows, parts and searches ahead, and the second matcher's stretches
// joined in order, with inputs long enough for each to be cut many times.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/compute_support.h"
#include "tests/engine/generated_inputs.h"
#include "tests/support/worker_limit.h"

namespace {

using namespace GeneratedInputs;

class WorkerLimitTest : public ComputeTest {};

TEST_F(WorkerLimitTest, ClassicPatchesAreTheSameOnAnyNumberOfThreads) {
    Random rng(21);
    // Text over several windows of the fast path, records of short segments
    // (its split for them), and random bytes over many of the second
    // matcher's stretches.
    Bytes text = TextLines(rng, 150000);
    Bytes records = Records(rng, 120000);
    Bytes random = RandomBytes(rng, 3 << 20);
    struct Case {
        const char* what;
        Bytes original;
        Bytes newFile;
    };
    const Case cases[] = {{"text", text, Edit(rng, Edit(rng, text))},
                          {"records", records, Edit(rng, records)},
                          {"random", random, Edit(rng, random.substr(1000) + random.substr(0, 1000))}};
    for (const Case& c : cases) {
        for (const auto& [form, compute] : {std::pair{"default", &DADRorEdarCalculator::ComputeDiff},
                                            std::pair{"best", &DADRorEdarCalculator::ComputeBestDiff}}) {
            const Bytes patch = Diff(c.original, c.newFile, nullptr, compute);
            EXPECT_EQ(m_engine.GetFailureCount(), 0);
            for (const unsigned limit : ComparedWorkerLimits) {
                const WorkerLimitScope threads(limit);
                EXPECT_TRUE(Diff(c.original, c.newFile, nullptr, compute) == patch)
                    << c.what << ", " << form << ", on " << limit;
            }
            EXPECT_TRUE(Apply(c.original, patch) == c.newFile) << c.what << ", " << form;
        }
    }
}

}  // namespace
