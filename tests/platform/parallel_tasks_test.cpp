// The task queue's runs on the pool's threads: every task runs once, also
// those added meanwhile, from runs inside tasks and from several runs at
// once, and a failure reaches the run that had it; the share of threads for
// an amount of work, the process-wide limit, and the two ways of cutting work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/threads/parallel_tasks.h"
#include "tests/support/worker_limit.h"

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
    // On one thread the order is known: the task added last runs first, so
    // tasks 99 down to 50 run and the 50 below the failure are dropped.
    for (const unsigned workers : {1u, 6u}) {
        for (int round = 0; round < 20; ++round) {
            CTaskQueue queue;
            std::atomic<int> ran{0};
            for (int k = 0; k < 100; ++k) {
                queue.Add([k, &ran](CTaskQueue&) {
                    ran.fetch_add(1, std::memory_order_relaxed);
                    if (k == 50) throw std::runtime_error("task 50");
                });
            }
            EXPECT_THROW(queue.Run(workers), std::runtime_error);
            if (workers == 1) EXPECT_EQ(ran.load(), 50);
            else EXPECT_GE(ran.load(), 50);
            // The queue and the pool go on working after a failure.
            std::atomic<int> after{0};
            queue.Add([&after](CTaskQueue&) { ++after; });
            queue.Run(workers);
            EXPECT_EQ(after.load(), 1);
        }
    }
}

TEST(WorkersForTest, OnePerShareUpToTheLimit) {
    const WorkerLimitScope limit(4);
    struct Case {
        std::size_t items;
        std::size_t perWorker;
        unsigned workers;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{3, 1, 3}, Case{4, 1, 4}, Case{1000, 1, 4}, Case{999, 1000, 1},
                          Case{2000, 1000, 2}, Case{std::size_t{3} << 14, std::size_t{1} << 14, 3}}) {
        EXPECT_EQ(WorkersFor(c.items, c.perWorker), c.workers) << c.items << " by " << c.perWorker;
    }
    EXPECT_EQ(WorkersFor(std::size_t{1} << 20), 4u);  // the default share
}

TEST(WorkersForTest, TheLimitIsProcessWideAndZeroMeansTheProcessors) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(WorkerLimit(), processors);
    EXPECT_EQ(WorkersFor(1000, 1), std::min(1000u, processors));
    {
        // More than the processors may be asked for.
        const WorkerLimitScope limit(processors + 5);
        EXPECT_EQ(WorkerLimit(), processors + 5);
        EXPECT_EQ(WorkersFor(1000, 1), processors + 5);
    }
    EXPECT_EQ(WorkerLimit(), processors);
}

// The threads that ran work at once, at most.
template <class Run>
int MostAtOnce(Run run) {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    run([&] {
        const int at = ++now;
        for (int seen = most.load(); at > seen && !most.compare_exchange_weak(seen, at);) {}
        // Long enough for the others to start beside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --now;
    });
    return most.load();
}

TEST(ForEachOnThreadsTest, EveryIndexOnceOnAtMostTheWorkersAsked) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        for (const unsigned workers : {1u, 3u, 16u}) {
            std::vector<std::atomic<int>> seen(count);
            ForEachOnThreads(count, workers, [&](std::size_t k) { ++seen[k]; });
            for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(seen[k].load(), 1) << k << " of " << count;
        }
    }
    EXPECT_EQ(MostAtOnce([](auto work) { ForEachOnThreads(32, 1, [&](std::size_t) { work(); }); }), 1);
    EXPECT_LE(MostAtOnce([](auto work) { ForEachOnThreads(32, 3, [&](std::size_t) { work(); }); }), 3);
}

TEST(ForEachOnThreadsTest, TheWorkerLimitBoundsEveryRun) {
    const WorkerLimitScope limit(2);
    EXPECT_LE(MostAtOnce([](auto work) { ForEachOnThreads(32, 8, [&](std::size_t) { work(); }); }), 2);
    const WorkerLimitScope one(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    ForEachOnThreads(64, 8, [&](std::size_t) { elsewhere += std::this_thread::get_id() != caller; });
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(ForEachPieceInOrderTest, DoneInOrderOnTheCallingThreadAfterItsWork) {
    const std::thread::id caller = std::this_thread::get_id();
    for (const unsigned workers : {1u, 2u, 7u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
            std::vector<std::atomic<int>> worked(count);
            std::vector<std::size_t> order;
            bool onCaller = true;
            ForEachPieceInOrder(
                count, workers,
                [&](std::size_t k) {
                    // Later pieces finish first where they can.
                    std::this_thread::sleep_for(std::chrono::microseconds(50 * ((count - k) % 5)));
                    ++worked[k];
                },
                [&](std::size_t k) {
                    onCaller = onCaller && std::this_thread::get_id() == caller;
                    EXPECT_EQ(worked[k].load(), 1) << k;
                    order.push_back(k);
                });
            std::vector<std::size_t> expected(count);
            for (std::size_t k = 0; k < count; ++k) expected[k] = k;
            EXPECT_EQ(order, expected) << workers << " workers";
            EXPECT_TRUE(onCaller);
        }
    }
}

TEST(ForEachPieceInOrderTest, AFailureStopsThePiecesAfterIt) {
    std::vector<std::size_t> done;
    EXPECT_THROW(ForEachPieceInOrder(
                     100, 1,
                     [](std::size_t k) {
                         if (k == 10) throw std::runtime_error("piece 10");
                     },
                     [&](std::size_t k) { done.push_back(k); }),
                 std::runtime_error);
    // On one thread the first pieces run first: those before the failure are done, no other.
    EXPECT_EQ(done.size(), 10u);
}
}  // namespace
