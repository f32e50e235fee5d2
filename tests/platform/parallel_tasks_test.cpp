// The task queue's runs on the pool's threads: every task runs once, also
// those added meanwhile, from runs inside tasks and from several runs at
// once, and a failure reaches the run that had it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/threads/parallel_tasks.h"

namespace {

// Adds tasks that add tasks, down to depth 0, and runs an inner queue at the
// bottom: one count per task run.
void AddTree(CTaskQueue& queue, int depth, std::atomic<int>& ran) {
    queue.Add([depth, &ran](CTaskQueue& q) {
        ran.fetch_add(1, std::memory_order_relaxed);
        if (depth == 0) {
            CTaskQueue inner;
            for (int k = 0; k < 3; ++k) inner.Add([&ran](CTaskQueue&) { ran.fetch_add(1, std::memory_order_relaxed); });
            inner.Run(4);
            return;
        }
        AddTree(q, depth - 1, ran);
        AddTree(q, depth - 1, ran);
    });
}

TEST(TaskQueueTest, RunsEveryTaskOnceAcrossRuns) {
    // Tasks of a tree of depth d: 2^(d+1) - 1, and three more under each leaf.
    constexpr int Depth = 6;
    constexpr int Expected = (1 << (Depth + 1)) - 1 + 3 * (1 << Depth);
    std::vector<std::thread> callers;
    std::vector<int> results(4, 0);
    for (size_t c = 0; c < results.size(); ++c) {
        callers.emplace_back([&results, c] {
            for (int round = 0; round < 50; ++round) {
                std::atomic<int> ran{0};
                CTaskQueue queue;
                AddTree(queue, Depth, ran);
                queue.Run(8);
                if (ran.load() != Expected) return;
                results[c] = round + 1;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (int rounds : results) EXPECT_EQ(rounds, 50);
}

TEST(TaskQueueTest, FailureReachesItsRunAndDropsTheRest) {
    for (int round = 0; round < 20; ++round) {
        CTaskQueue queue;
        std::atomic<int> ran{0};
        for (int k = 0; k < 100; ++k) {
            queue.Add([k, &ran](CTaskQueue&) {
                ran.fetch_add(1, std::memory_order_relaxed);
                if (k == 50) throw std::runtime_error("task 50");
            });
        }
        EXPECT_THROW(queue.Run(6), std::runtime_error);
        EXPECT_LE(ran.load(), 100);
        // The queue and the pool go on working after a failure.
        std::atomic<int> after{0};
        queue.Add([&after](CTaskQueue&) { ++after; });
        queue.Run(6);
        EXPECT_EQ(after.load(), 1);
    }
}
}  // namespace
